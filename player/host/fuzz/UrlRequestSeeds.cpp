// Writes the seeds of the URL fuzzers into the directory named by its first argument:
// "multipart" writes form bodies as a browser frames them (plain fields, a file part, a
// folded header), "urls" URL texts as the URL records write them and the level names
// the player makes.
#include "net/http/UrlResolution.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string formBody(const std::string& boundary, const std::vector<std::string>& parts)
{
    std::string body;
    for (const std::string& part : parts)
        body += "--" + boundary + "\r\n" + part + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    const std::string directory = argv[1];
    const std::string kind = argv[2];
    std::vector<std::string> seeds;
    if (kind == "multipart") {
        const std::string type = "multipart/form-data; boundary=XyZ";
        const std::string field = "Content-Disposition: form-data; name=a\r\n\r\n1";
        const std::string file = "Content-Disposition: form-data; name=f; filename=\"a.txt\"\r\n"
                                 "Content-Type: text/plain\r\n\r\ntext";
        const std::string folded = "Content-Disposition: form-data;\r\n name=b\r\n\r\n2";
        for (const std::vector<std::string>& parts :
             std::vector<std::vector<std::string>>{{field}, {field, folded}, {field, file}, {"\r\nvalue"}})
            seeds.push_back(char(type.size()) + type + formBody("XyZ", parts));
        const std::string quoted = "multipart/form-data; boundary=\"a b\"";
        seeds.push_back(char(quoted.size()) + quoted + formBody("a b", {field}));
    } else {
        for (const char* text : {"http://site.example:8080/a/b?x=1", "ftp://h.example:21/f", "file:///d/movie.swf",
                                 "javascript:f()", "mailto:a@b.example", "data.txt", "c:\\dir\\x.swf"}) {
            vello::UrlResolution url;
            url.setUrl(text, vello::UrlResolution::kUtf8Mode, false);
            seeds.push_back(std::string(1, char(seeds.size() * 41)) + url.m_url.c_str());
        }
        for (int level = 0; level < 3; ++level)
            seeds.push_back(std::string(1, char(0x80 | level)) + "_level" + std::to_string(level));
    }
    int index = 0;
    for (const std::string& seed : seeds)
        std::ofstream(directory + "/seed" + std::to_string(index++), std::ios::binary) << seed;
    std::ofstream(directory + "/stamp") << index << "\n";
    return 0;
}
