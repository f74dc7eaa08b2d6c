// A tiny blocking HTTP server on 127.0.0.1 for the HTTP cases of the contract suite.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zoravin::contract {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket NO_SOCKET = INVALID_SOCKET;
inline void close_socket(Socket s) { closesocket(s); }
inline constexpr int SEND_FLAGS = 0;
#else
using Socket = int;
inline constexpr Socket NO_SOCKET = -1;
inline void close_socket(Socket s) { ::close(s); }
inline constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a client that hung up must not kill the test
#endif

// Routes: /sized (200 with a length), /chunked (200 without one), /missing (404), /redirect
// (302 to /sized), /stall (reads the request, never answers), /cut (200 promising 100 bytes and
// then 4 and the end).
class LoopbackServer {
public:
    LoopbackServer() {
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (listener_ == NO_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener_, 16) != 0)
            return;
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        if (acceptor_.joinable()) {
            // A connection of our own wakes the blocking accept.
            Socket poke = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<unsigned short>(port_));
            connect(poke, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            acceptor_.join();
            close_socket(poke);
        }
        for (auto& t : clients_) t.join();
        if (listener_ != NO_SOCKET) close_socket(listener_);
    }

    int port() const { return port_; }
    std::string url(const std::string& route) const { return "http://127.0.0.1:" + std::to_string(port_) + route; }

private:
    void accept_loop() {
        for (;;) {
            Socket client = accept(listener_, nullptr, nullptr);
            if (client == NO_SOCKET) return;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    close_socket(client);
                    return;
                }
            }
            clients_.emplace_back([this, client] { serve(client); });
        }
    }

    static void send_all(Socket s, const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const int n = send(s, text.data() + done, static_cast<int>(text.size() - done), SEND_FLAGS);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    void serve(Socket s) {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
            const int n = recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        const auto start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        if (path == "/sized") {
            send_all(s, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world");
        } else if (path == "/chunked") {
            send_all(s,
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                     "6\r\nhello \r\nd\r\nchunked world\r\n0\r\n\r\n");
        } else if (path == "/redirect") {
            send_all(s, "HTTP/1.1 302 Found\r\nLocation: /sized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else if (path == "/cut") {
            send_all(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nhalf");
        } else if (path == "/stall") {
            std::unique_lock lock(mutex_);
            stopped_.wait(lock, [this] { return stopping_; });
        } else {
            send_all(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        }
        close_socket(s);
    }

    Socket listener_ = NO_SOCKET;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> clients_;  // touched by the acceptor, then by the destructor after it ends
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

}  // namespace zoravin::contract
