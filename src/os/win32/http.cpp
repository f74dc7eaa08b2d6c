// HTTP on Win32 through WinHTTP; with a test CA bundle the chain is checked here.
#include "os/win32/win32_os.h"

// clang-format off: these need windows.h first
#include <wincrypt.h>
// clang-format on

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "os/win32/text.h"

namespace zoravin::os {

using win32::describe;
using win32::from_wide;
using win32::last_error;
using win32::to_wide;
using win32::wide_path;

namespace {

using win32::InternetHandle;

std::wstring trim(std::wstring text) {
    const auto not_space = [](wchar_t c) { return c != L' ' && c != L'\t' && c != L'\r' && c != L'\n'; };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
    text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
    return text;
}

void reach(const HttpHandlers& handlers, HttpStage stage) {
    if (handlers.on_stage) handlers.on_stage(stage);
}

std::optional<std::uint64_t> parse_length(const std::wstring& text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - L'0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// With a test CA bundle, WinHTTP is told to accept an unknown root and the chain is checked
// here instead: it must end at a certificate of the bundle and name the host.
Status verify_against_bundle(HINTERNET request, const std::string& ca_file, const std::wstring& host) {
    auto pem = real_os().read_file(ca_file, 1 << 20);
    if (!pem) return make_error("cannot read the CA bundle: " + pem.error());

    HCERTSTORE roots = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!roots) return last_error("CertOpenStore failed");
    const auto close_roots = [&] { CertCloseStore(roots, 0); };
    std::size_t at = 0;
    int loaded = 0;
    static constexpr std::string_view END = "-----END CERTIFICATE-----";
    while (true) {
        const auto begin = pem->find("-----BEGIN CERTIFICATE-----", at);
        if (begin == std::string::npos) break;
        const auto end = pem->find(END, begin);
        if (end == std::string::npos) break;
        at = end + END.size();
        const std::string block = pem->substr(begin, at - begin);
        DWORD der_size = 0;
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                  &der_size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(der_size);
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                  &der_size, nullptr, nullptr))
            continue;
        if (CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, der.data(), der_size, CERT_STORE_ADD_ALWAYS,
                                             nullptr))
            ++loaded;
    }
    if (loaded == 0) {
        close_roots();
        return make_error("no certificate in the CA bundle " + ca_file);
    }

    PCCERT_CONTEXT server = nullptr;
    DWORD size = sizeof(server);
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server) {
        close_roots();
        return last_error("no server certificate");
    }
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof(chain_para);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    const BOOL built = CertGetCertificateChain(nullptr, server, nullptr, roots, &chain_para, 0, nullptr, &chain);
    CertFreeCertificateContext(server);
    if (!built || !chain) {
        close_roots();
        return last_error("cannot build the certificate chain");
    }
    Status outcome;
    // The chain's last element must be one of the bundle's certificates.
    const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
    PCCERT_CONTEXT top =
        simple && simple->cElement > 0 ? simple->rgpElement[simple->cElement - 1]->pCertContext : nullptr;
    PCCERT_CONTEXT match =
        top ? CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top, nullptr) : nullptr;
    if (!match) {
        outcome = make_error("server certificate is not issued by the CA bundle");
    } else {
        CertFreeCertificateContext(match);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof(ssl);
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;  // the root is trusted through the bundle
        ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof(policy);
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS policy_status{};
        policy_status.cbSize = sizeof(policy_status);
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &policy_status))
            outcome = last_error("certificate check failed");
        else if (policy_status.dwError != 0)
            outcome = make_error("server certificate rejected: " + describe(policy_status.dwError));
    }
    CertFreeCertificateChain(chain);
    close_roots();
    return outcome;
}

}  // namespace

Result<HttpResult> Win32Os::send_http_get(const HttpRequest& request, const HttpHandlers& handlers) {
    auto wide_url = wide_path(request.url);
    if (!wide_url) return make_error(wide_url.error());

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url->c_str(), static_cast<DWORD>(wide_url->size()), 0, &parts))
        return last_error("not a valid URL: " + request.url);
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return make_error("not an http(s) URL: " + request.url);
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    if (host.empty()) return make_error("URL without a host: " + request.url);

    std::wstring agent = L"ZoravinLauncher-Updater/1.0";
    std::wstring extra_headers;
    for (const auto& [name, value] : request.headers) {
        auto wide_name = to_wide(name);
        auto wide_value = to_wide(value);
        if (!wide_name || !wide_value) return make_error("request header is not valid UTF-8: " + name);
        if (_wcsicmp(wide_name->c_str(), L"User-Agent") == 0) {
            agent = *wide_value;
            continue;
        }
        extra_headers += *wide_name + L": " + *wide_value + L"\r\n";
    }

    InternetHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        // Older systems lack automatic proxy discovery.
        session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) return last_error("WinHttpOpen failed");
    const auto& t = request.timeouts;
    if (!WinHttpSetTimeouts(session.get(), t.resolve_ms, t.connect_ms, t.send_ms, t.receive_ms))
        return last_error("WinHttpSetTimeouts failed");
    reach(handlers, HttpStage::Opened);
    InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return last_error("cannot connect to " + from_wide(host));
    reach(handlers, HttpStage::Connected);
    InternetHandle handle(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!handle) return last_error("cannot create the request");
    reach(handlers, HttpStage::Requested);
    // The wait for the response head is bounded by the same silence limit as each body read
    // (Wine leaves it unbounded otherwise).
    if (t.receive_ms > 0) {
        DWORD receive = static_cast<DWORD>(t.receive_ms);
        if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive, sizeof(receive)))
            return last_error("cannot set the response time-out");
    }
    // A redirect is the caller's to judge and follow.
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof(no_redirects)))
        return last_error("cannot turn off redirects");
    const bool check_bundle = secure && !request.extra_ca_file.empty();
    if (check_bundle) {
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)))
            return last_error("cannot set the security flags");
    }
    if (!WinHttpSendRequest(handle.get(), extra_headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra_headers.c_str(),
                            extra_headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return last_error("cannot send the request");
    reach(handlers, HttpStage::Sent);
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) return last_error("no response");
    reach(handlers, HttpStage::Answered);
    if (check_bundle) {
        if (auto verified = verify_against_bundle(handle.get(), request.extra_ca_file, host); !verified)
            return make_error(verified.error());
    }

    HttpResult result;
    DWORD status = 0;
    DWORD status_size = sizeof(status);
    if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
        return last_error("cannot read the HTTP status");
    result.head.status = static_cast<int>(status);
    wchar_t length_text[33] = {};
    DWORD length_size = sizeof(length_text) - sizeof(wchar_t);
    if (WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                            &length_size, WINHTTP_NO_HEADER_INDEX)) {
        result.head.content_length = parse_length(trim(std::wstring(length_text, length_size / sizeof(wchar_t))));
    }
    if (status >= 300 && status < 400) {
        DWORD location_size = 0;
        WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                            WINHTTP_NO_OUTPUT_BUFFER, &location_size, WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && location_size > 0) {
            std::wstring location(location_size / sizeof(wchar_t) + 1, L'\0');
            DWORD size = location_size + sizeof(wchar_t);
            if (WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(),
                                    &size, WINHTTP_NO_HEADER_INDEX))
                result.head.location = from_wide(trim(location.substr(0, size / sizeof(wchar_t))));
        }
    }
    if (handlers.on_head && !handlers.on_head(result.head)) {
        result.aborted = true;
        return result;
    }

    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got))
            return last_error("connection lost while reading");
        if (got == 0) break;
        if (handlers.on_data && !handlers.on_data({buffer.data(), got})) {
            result.aborted = true;
            return result;
        }
    }
    return result;
}

}  // namespace zoravin::os
