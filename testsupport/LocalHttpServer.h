// The scripted HTTP server of the transport tests (net/http/tests/http_test_server.py),
// started on 127.0.0.1 and a free port for the life of the object. Its input is a pipe
// from the test: closing it ends the server, which is then waited for.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vello::test {

class LocalHttpServer {
public:
    // `options`: "--proxy", or "--tls", the certificate and the key files.
    explicit LocalHttpServer(std::vector<std::string> options = {})
    {
        int input[2];
        int output[2];
        if (pipe(input) != 0 || pipe(output) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            ::close(input[1]);
            ::close(output[0]);
            std::vector<std::string> words = {"python3", TARMO_HTTP_TEST_SERVER};
            words.insert(words.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            _exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        // The first line is the port.
        std::string line;
        char c = 0;
        while (read(output[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(output[0]);
        m_port = line.empty() ? 0 : std::stoi(line);
    }
    ~LocalHttpServer()
    {
        if (m_input >= 0)
            close(m_input);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port><path>" (or https).
    std::string url(const std::string& path, bool secure = false) const
    {
        return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // The body of a plain GET of `path`, read to the connection's end ("" when the
    // server cannot be reached).
    std::string fetch(const std::string& path) const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            return "";
        }
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        (void)!write(fd, request.data(), request.size());
        std::string answer;
        char buffer[512];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            answer.append(buffer, size_t(got));
        ::close(fd);
        const size_t body = answer.find("\r\n\r\n");
        return body == std::string::npos ? "" : answer.substr(body + 4);
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_port = 0;
};

} // namespace vello::test
