// Writes xml_document_fuzz's seeds: `make_xml_document_seeds <dir>`. Each seed is a mode
// byte (bit 0 ignoreWhite, bit 1 16-bit text) and a source: the documents, trees and
// failures of the tests' tables, and a 20,000-deep nesting.
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool save(const std::string& dir, const std::string& name, unsigned char mode, const std::string& source)
{
    std::vector<unsigned char> bytes{mode};
    if (mode & 2) {
        for (unsigned char c : source) {
            bytes.push_back(c);
            bytes.push_back(0);
        }
    } else {
        bytes.insert(bytes.end(), source.begin(), source.end());
    }
    FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    const std::vector<std::string> sources = {
        "",
        "<a/>",
        "</a>",
        "<a x='1' x=\"2\">",
        "  word  <",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e 'x'>]><r id=\"i\">t&amp;&#65;&#x42;</r><!--c-->",
        "<r> <a/>  x  </r>",
        "<r><![CDATA[<]]></r>",
        "<a></b></a>",
        "<a></b>",
        "<a><!--",
        "<![CDATA[",
        "<?xml v",
        "<!DOCTYPE",
        "<a <",
        "<a b='",
        "<?p",
        "<r><a id=\"x\"/><b id=\"x\"/></r>",
        "<p:root xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:kid><plain/></p:kid></p:root>",
        "<e q=\"&quot;&apos;&lt;&gt;\" />",
    };
    int index = 0;
    for (const std::string& source : sources) {
        for (unsigned char mode = 0; mode < 4; ++mode) {
            if (!save(dir, "table" + std::to_string(index) + "_" + std::to_string(mode), mode, source))
                return 1;
        }
        ++index;
    }
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    for (int i = 0; i < 20000; ++i)
        deep += "</a>";
    if (!save(dir, "deep", 0, deep))
        return 1;
    return save(dir, "written", 0, "<r/>") ? 0 : 1;
}
