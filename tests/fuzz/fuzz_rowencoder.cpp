// The client library's row encoder on arbitrary rows: every set of rows it accepts reads back through
// the view's own reader as exactly those rows, and a refused set leaves no text behind.
#include "fuzzsupport.h"

#include "client/rowencoder.h"
#include "views/transactionfile.h"

#include <cstdio>
#include <string>
#include <vector>

using tokenprompt::fuzz::check;

// The first byte's bits say which rows are emphasised; the rest, split at zero bytes, is label,
// value, label, value, ...
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned emphasis = data[0];
    std::vector<std::string> fields(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(data[i]);
    }
    if (fields.size() % 2)
        fields.emplace_back();
    std::vector<tp_row> rows;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        rows.push_back(
            {fields[i].c_str(), fields[i + 1].c_str(), (emphasis >> (rows.size() % 8)) & TP_ROW_EMPHASISED});

    std::string text;
    std::size_t badRow = 0;
    const auto problem = tokenprompt::client::encodeTransactionRows(rows.data(), rows.size(), text, &badRow);
    if (problem != tokenprompt::client::TextProblem::None) {
        check(text.empty(), "a refused set of rows leaves no text");
        check(badRow <= rows.size(), "the refused row is one of the rows");
        return 0;
    }
    std::FILE* file = ::fmemopen(text.empty() ? nullptr : text.data(), text.size(), "r");
    if (!file)
        return 0; // fmemopen of nothing
    const tokenprompt::TransactionRows read = tokenprompt::readTransactionRows(file);
    std::fclose(file);
    check(!read.rowsLeftOut, "an accepted set of rows is read whole");
    check(read.rows.size() == rows.size(), "each accepted row reads back as one row");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        check(read.rows[i].label == std::string(rows[i].label) + ":", "a label reads back as given");
        check(read.rows[i].value == rows[i].value, "a value reads back as given");
        check(read.rows[i].emphasised == ((rows[i].flags & TP_ROW_EMPHASISED) != 0),
              "emphasis reads back as given");
    }
    // The same rows with a reserved flag bit in one of them: that row is refused, whatever it holds.
    if (!rows.empty()) {
        const std::size_t marked = emphasis % rows.size();
        rows[marked].flags |= 2u << (emphasis % 31);
        std::string refused;
        check(tokenprompt::client::encodeTransactionRows(rows.data(), rows.size(), refused, &badRow) ==
                      tokenprompt::client::TextProblem::Reserved &&
                  badRow == marked && refused.empty(),
              "a reserved flag bit is refused");
    }
    check(tokenprompt::client::checkPromptText(text.c_str()) != tokenprompt::client::TextProblem::NotUtf8,
          "accepted rows are UTF-8");
    return 0;
}
