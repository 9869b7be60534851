// http_headers_fuzz's seed corpus: header blocks as the header classes write them (a
// content type, a request's lines after its first, a response block), each with a name
// to query and a response URL with the target's request URL, one file each.
#include "net/http/HttpHeaders.h"

#include <fstream>
#include <string>

namespace {

std::string seed(char options, const char* block, const char* name, const char* response, const char* target)
{
    std::string bytes(1, options);
    for (const char* part : {block, name, response}) {
        bytes += part;
        bytes += '\0';
    }
    return bytes + target;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    using vello::HttpHeaders;
    const HttpHeaders contentType("application/x-www-form-urlencoded", HttpHeaders::kContentType);
    const HttpHeaders request("text/plain\r\nX-Custom: a\r\nAccept: */*", HttpHeaders::kHeaderBlock);
    const HttpHeaders response("Set-Cookie: a=1\r\nContent-Type: text/xml\r\nSet-Cookie: b=2",
                               HttpHeaders::kHeaderBlock);
    struct Seed {
        const char* file;
        std::string bytes;
    };
    const Seed seeds[] = {
        {"content_type", seed(1, contentType.text(), "Type", "http://h/a.swf?r=1", "http://h/a.swf?q=2")},
        {"request", seed(2, request.text(), "X-Custom", "mhtml:http://h/a.swf!x", "http://h/a.swf")},
        {"response", seed(0x10, response.text(), "set-cookie", "http://h/../a.swf", "http://h/a.swf")},
        {"cache", seed(1, response.text(), "http://cdn/lib.swz", "app:/lib.swf", "")},
    };
    for (const Seed& entry : seeds)
        std::ofstream(dir + "/" + entry.file, std::ios::binary) << entry.bytes;
    return 0;
}
