// Writes the app-URL fuzzer's seeds into the directory named by its argument: each a URL,
// a NUL and the base it is resolved against, as the callout is asked.
#include <fstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::vector<std::pair<std::string, std::string>> seeds{
        {"images/a.png", "app:/swf/main.swf"},
        {"/x.png", "app:/swf/main.swf"},
        {"page.html?x=1", "app:/dir/index.html"},
        {"../../etc/passwd", "app:/a/b.swf"},
        {"./c/../d.png", "app-storage:/a/b/"},
        {"APP:/x", ""},
        {"http://x/a.png", "app:/dir/index.html"},
    };
    int index = 0;
    for (const auto& [url, base] : seeds) {
        std::ofstream file(std::string(argv[1]) + "/seed-" + std::to_string(index++), std::ios::binary);
        file << url << '\0' << base;
    }
    return 0;
}
