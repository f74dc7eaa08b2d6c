#include "os/win32/command_line.h"

namespace zoravin::os::win32 {

std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    // Backslashes are literal except in front of a quote: there each one must be doubled, and so
    // must a run that ends the argument, because the closing quote follows it.
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& args) {
    // The program name is parsed by simpler rules (no escapes), and a path cannot hold a quote.
    std::wstring line = L"\"" + program + L"\"";
    for (const auto& arg : args) {
        line.push_back(L' ');
        line += quote_argument(arg);
    }
    return line;
}

}  // namespace zoravin::os::win32
