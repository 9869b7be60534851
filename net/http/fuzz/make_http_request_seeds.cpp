// http_request_fuzz's seed corpus: request header texts of the kinds the streams send,
// and response header blocks as the request object keeps them, one file each.
#include "net/http/CurlTransport.h"
#include "net/http/PlatformHttpRequest.h"

#include <fstream>
#include <string>

namespace {

std::string seed(char flags, const std::string& headers, const char* context, const std::string& response,
                 const char* chunk)
{
    std::string bytes(1, flags);
    bytes += headers + '\0' + context + '\0' + response + '\0' + chunk;
    return bytes;
}

// A response block as the request object writes its header lines, after a status line.
std::string response(int status, std::initializer_list<std::pair<std::string, std::string>> fields)
{
    vello::HttpResponseHead head;
    head.status = status;
    head.headerFields.assign(fields.begin(), fields.end());
    std::string lines;
    std::string location;
    vello::PlatformHttpRequest::headerLines(head, lines, location);
    return "HTTP/1.1 " + std::to_string(status) + " Reason\r\n" + lines + "\r\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    struct Seed {
        const char* file;
        std::string bytes;
    };
    const Seed seeds[] = {
        {"post", seed(1 | 2 | 16 | 32, "text/plain\r\nX-A: 1\r\nX-A: 2", "http://movie/a.swf",
                      response(200, {{"Content-Type", "text/plain"}, {"Content-Length", "12"}}), "")},
        {"referer", seed(1 | 32 | 64, "\r\nReferer: http://chosen/\r\nRange: bytes=0-9", "app:/a.swf",
                         response(302, {{"Location", "/elsewhere"}}), "")},
        {"continue", seed(2 | 8, "", "file:///a.swf", response(100, {}) + response(200, {{"X", "y"}}),
                          "HTTP/1.1 200 OK\r\n")},
        {"challenge", seed(1 | 4, "text/xml\nX-Empty:", "https://s/a.swf",
                           response(401, {{"WWW-Authenticate", "Basic realm=\"r\""}}), "<html>")},
    };
    for (const Seed& entry : seeds)
        std::ofstream(dir + "/" + entry.file, std::ios::binary) << entry.bytes;
    return 0;
}
