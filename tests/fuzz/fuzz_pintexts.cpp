// The PIN dialogs' texts on the text descriptor: whatever block the program accepts holds texts within
// the limits and encodes back to a block that reads the same; whatever texts the client library
// accepts reach the program exactly as given.
#include "fuzzsupport.h"

#include "channel/pintexts.h"
#include "client/rowencoder.h"

#include <string>

using tokenprompt::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    tokenprompt::PinTexts parsed;
    std::string problem;
    if (tokenprompt::parsePinTexts(input, &parsed, &problem)) {
        for (const std::string* text : {&parsed.prompt, &parsed.error}) {
            check(text->size() <= tokenprompt::kPinTextBytes, "an accepted text is within its limit");
            check(text->find('\n') == std::string::npos && text->find('\0') == std::string::npos,
                  "an accepted text holds no line feed and no NUL");
        }
        check(parsed.codePage <= 99999, "an accepted language has at most five digits");
        tokenprompt::PinTexts again;
        check(tokenprompt::parsePinTexts(tokenprompt::encodePinTexts(parsed), &again, &problem) &&
                  again.prompt == parsed.prompt && again.error == parsed.error &&
                  again.codePage == parsed.codePage,
              "an accepted block encodes back to the same texts");
    } else {
        check(!problem.empty() && problem.find('\n') == std::string::npos, "a refusal says why on one line");
    }

    // The input up to its first NUL as the prompt, the rest as the error line, as a caller passes them.
    const std::size_t split = input.find('\0');
    const std::string prompt = input.substr(0, split);
    const std::string error = split == std::string::npos ? std::string() : input.substr(split + 1);
    using tokenprompt::client::TextProblem;
    const auto accepted = [](const std::string& text) {
        return text.empty() || tokenprompt::client::checkPinText(text.c_str()) == TextProblem::None;
    };
    if (accepted(prompt) && accepted(error) && error.find('\0') == std::string::npos) {
        tokenprompt::PinTexts given;
        given.prompt = prompt;
        given.error = error;
        given.codePage = size % 100000;
        tokenprompt::PinTexts read;
        check(tokenprompt::parsePinTexts(tokenprompt::encodePinTexts(given), &read, &problem),
              "texts the library accepts make a block the program accepts");
        check(read.prompt == prompt && read.error == error && read.codePage == given.codePage,
              "texts the library accepts reach the program as given");
    }
    return 0;
}
