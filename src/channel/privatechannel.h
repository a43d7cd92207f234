// The private channel: descriptors that the starting process passes, named in the environment, in
// place of the fixed /tmp paths. Each one is opt-in; without any, nothing here changes what the
// program does.
#pragma once

#include <cstddef>
#include <string>

namespace tokenprompt {

inline constexpr char kAnswerFdVariable[] = "TOKENPROMPT_ANSWER_FD";
inline constexpr char kControlFdVariable[] = "TOKENPROMPT_CONTROL_FD";
inline constexpr char kReadyFdVariable[] = "TOKENPROMPT_READY_FD";
inline constexpr char kTextFdVariable[] = "TOKENPROMPT_TEXT_FD";

// What the program does with a descriptor, which decides the kinds and access modes it accepts.
enum class DescriptorUse
{
    Write,      // a pipe, FIFO or socket open for writing
    Read,       // a pipe, FIFO or socket open for reading
    ReadOrFile, // as Read, or a regular file open for reading
};

enum class DescriptorProblem
{
    None,
    NotANumber, // anything but decimal digits, or more than an int holds
    Standard,   // 0, 1 or 2
    NotOpen,
    WrongAccess, // not open for the use's direction (an O_PATH descriptor is open for neither)
    WrongKind,
    Repeated, // another variable names the same descriptor
};

// Checks one variable's value for a use; on success *fd holds the descriptor.
DescriptorProblem checkDescriptor(const char* value, DescriptorUse use, int* fd);

// The descriptors of this process's private channel; -1 where none was passed.
struct PrivateChannel
{
    int answerFd = -1;  // PIN answers and the chosen path, in place of the reply FIFO and result file
    int controlFd = -1; // "close" or end of file ends the window, in place of the close FIFO
    int readyFd = -1;   // "ready\n" once the window is on screen (and a view listens)
    int textFd = -1;    // the transaction or prompt text, in place of the files
};

// Reads the four variables once, checks each, removes all four from the environment and makes the
// descriptors close-on-exec; the result becomes privateChannel(). On a fault returns false with one
// line, without a line end, naming the variable and what is wrong; privateChannel() is then unchanged.
bool takePrivateChannel(std::string* problem);

// The channel taken at start (all -1 until then, or when the starting process passed none).
const PrivateChannel& privateChannel();
// For tests, and for takePrivateChannel.
void setPrivateChannel(const PrivateChannel& channel);

// A descriptor of its own (close-on-exec) for one answer on the answer descriptor, or -1 when its
// reader has gone (as the reply FIFO cannot be opened without a reader).
int openAnswerDescriptor(int answerFd);

// Writes all count bytes, waiting while a non-blocking descriptor is full; false on an error.
bool writeWhole(int fd, const void* bytes, std::size_t count);

// Writes "ready\n" to the ready descriptor, if any, once; then closes it.
void announceReady();

} // namespace tokenprompt
