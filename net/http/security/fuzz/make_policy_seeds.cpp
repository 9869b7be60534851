// Writes the policy-file fuzz target's seeds: policy texts of every element and list
// kind, each after a port-choosing byte, into the directory named by the argument.
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string root = "<cross-domain-policy>";
    const std::string end = "</cross-domain-policy>";
    const struct {
        const char* name;
        std::string text;
    } seeds[] = {
        {"master", "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE cross-domain-policy>" + root +
                       "<site-control permitted-cross-domain-policies=\"master-only\"/>"
                       "<allow-access-from domain=\"*.a.example\" secure=\"false\"/>" + end},
        {"ports", root + "<allow-access-from domain=\"*\" to-ports=\"80-90,1000,1000-2000,*\"/>" + end},
        {"headers", root + "<allow-http-request-headers-from domain=\"10.0.0.1\" headers=\"X-*,SOAPAction\"/>" + end},
        {"nested", root + "<x a=\"&amp;&#65;\"><y/>text<![CDATA[c]]></x><!-- c -->" + end},
        {"meta", "all, by-content-type,none-this-response"},
        {"socket", "xmlsocket://a.example:843"},
    };
    for (const auto& seed : seeds) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        FILE* const file = std::fopen(path.c_str(), "wb");
        if (!file)
            return 1;
        std::fputc(0, file);
        std::fwrite(seed.text.data(), 1, seed.text.size(), file);
        std::fclose(file);
    }
    return 0;
}
