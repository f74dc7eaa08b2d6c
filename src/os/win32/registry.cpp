// The registry on Win32: text values only.
#include "os/win32/win32_os.h"

#include <cstring>
#include <vector>

#include "os/win32/text.h"

namespace zoravin::os {

using win32::from_wide;
using win32::wide_path;

std::optional<std::string> Win32Os::registry_read_string(RegistryHive hive, std::string_view key,
                                                         std::string_view value) {
    auto wide_key = wide_path(key);
    auto wide_value = wide_path(value);
    if (!wide_key || !wide_value) return std::nullopt;
    win32::RegistryKey opened;
    HKEY root = hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (RegOpenKeyExW(root, wide_key->c_str(), 0, KEY_QUERY_VALUE, opened.receive()) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(256);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS status = RegQueryValueExW(opened.get(), wide_value->c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            data.resize(static_cast<std::size_t>(size) + 2);
            continue;
        }
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
        // Stored text may or may not carry its terminator (or an odd trailing byte).
        std::wstring text(size / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
        if (const auto end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
        return from_wide(text);
    }
    return std::nullopt;
}
}  // namespace zoravin::os
