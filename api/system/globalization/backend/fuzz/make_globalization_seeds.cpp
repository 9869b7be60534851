// The seed corpora of locale_id_fuzz (two names split by a zero byte), idna_fuzz (hosts
// as little-endian UTF-16) and date_pattern_fuzz (patterns, the same), one file each;
// the first argument is the directory, the second which corpus.
#include <fstream>
#include <string>

namespace {

void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string littleEndian(const std::u16string& units)
{
    std::string bytes;
    for (char16_t unit : units) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string dir = argv[1];
    const std::string corpus = argv[2];
    if (corpus == "locale") {
        const std::pair<const char*, const char*> pairs[] = {
            {"en", "en_US"},
            {"ZH_hant_tw", "zh-TW"},
            {"es_419", "es"},
            {"de-DE-1901", "en-u-co-phonebk"},
            {"_us", "-Latn"},
            {"ja@calendar=islamic-civil", "ja-JP@calendar=arabic;numbers=arab"},
        };
        int n = 0;
        for (const auto& [first, second] : pairs)
            write(dir + "/pair" + std::to_string(n++), std::string(first) + '\0' + second);
        write(dir + "/keywords", std::string("de-DE@collation=phonebook;currency=EUR") + '\0' + "de@collation");
        return 0;
    }
    if (corpus == "idna") {
        const std::u16string hosts[] = {
            u"www.example.com", u"b\u00FCcher.de", u"a\u3002b\uFF0Ec\uFF61d", u"\u043F\u0440\u0438.\u0440\u0444",
            u"xn--b\u00FCcher", u"\u05BE\u00FC\u05BE", u"\U0001F600",
        };
        int n = 0;
        for (const std::u16string& host : hosts)
            write(dir + "/host" + std::to_string(n++), littleEndian(host));
        write(dir + "/hangul", littleEndian(u"\u1100\u0300\u1161\uAC01"));
        return 0;
    }
    if (corpus == "date") {
        const std::u16string patterns[] = {
            u"y-MM-dd 'at' HH:mm", u"EEEEEEE,d", u"d 'o''clock", u"MMMMMM yyyyyy", u"EEEE, d. MMMM y HH:mm:ss zzzz",
        };
        int n = 0;
        for (const std::u16string& pattern : patterns)
            write(dir + "/pattern" + std::to_string(n++), littleEndian(pattern));
        write(dir + "/unclosed", littleEndian(u"'" + std::u16string(254, u'x')));
        return 0;
    }
    return 2;
}
