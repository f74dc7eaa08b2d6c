// Building a Windows command line that the C runtime's parser (and CommandLineToArgvW) splits
// back into exactly the arguments given.
#pragma once

#include <string>
#include <vector>

namespace zoravin::os::win32 {

// One argument, quoted only when it needs to be.
std::wstring quote_argument(const std::wstring& argument);

// The program (always quoted, since it may hold spaces) followed by the quoted arguments.
std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& args);

}  // namespace zoravin::os::win32
