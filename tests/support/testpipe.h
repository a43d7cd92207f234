// Both ends of a pipe for a test, closed with the object: the middleware's side of a descriptor that
// the program reads or writes.
#pragma once

#include <QByteArray>

#include <unistd.h>

namespace tokenprompt::testing {

struct TestPipe
{
    int read = -1;
    int write = -1;

    TestPipe()
    {
        int ends[2];
        if (::pipe(ends) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~TestPipe()
    {
        closeRead();
        closeWrite();
    }
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;

    void closeRead()
    {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    // One write of all the bytes.
    bool send(const QByteArray& bytes) const
    {
        return ::write(write, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
    }
};

} // namespace tokenprompt::testing
