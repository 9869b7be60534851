// Writes the seed corpus of html_text_fuzz: HTML covering every tag, attribute and
// entity the reader knows, read into fields of several versions and kinds and written
// out again by the field's own writer, so each seed is HTML as the player makes it.
#include "player/core/CString.h"

#include "FieldFuzz_p.h"

#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    using namespace vello;
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_html_text_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Seed {
        const char* name;
        uint8_t mode;
        const char* html;
    };
    const Seed seeds[] = {
        {"paragraphs", 0x0b, "<p align='center'>ab</p><p align='right'>c<br>d<sbr>e</p>"},
        {"fonts", 0x0b,
         "<font face='f' size='+2' color='#FF0000' letterspacing='1.5' kerning='1'>a<b>b<i>c<u>d</u></i></b></font>"},
        {"lists", 0x1b, "a<li>b</li><li>c<tab>d</li><textformat leftmargin='5' indent='2' tabstops='10,20'>e</textformat>"},
        {"links", 0x0b, "<a href='http://x/' target='_top'>ab</a> <a href='event:y'>c</a>"},
        {"images", 0x1b, "<img src='pic.jpg' width='20' height='10' hspace='2' vspace='1' align='right' id='p'>ab"
                         "<a href='u'><img src='sym' width='5' height='5'></a>c<img src='end.png'>"},
        {"entities", 0x0b, "&amp;&lt;&gt;&quot;&apos;&nbsp;&#65;&#x42;&bogus;"},
        {"condensed", 0x2b, "  a   <b> b </b>\n\t c <p>  d</p>"},
        {"styled", 0x4b, "<p class='k'>a<span class='k'>b</span></p><x>hidden</x><q>c</q><a href='u'>d</a>"},
        {"old", 0x00, "<p>a<br>b</p><font size='200'>c</font><li>d</li>"},
        {"swf7", 0x02, "<p>a</p><img src='s.swf'>"},
    };
    Gelmo::GCHeap::create({});
    for (const Seed& seed : seeds) {
        std::string written;
        {
            Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
            Gelmo::GCAutoEnter entered(&gc);
            {
                CorePlayer player(&gc);
                fuzz::HtmlFieldSetup setup(gc, player, seed.mode);
                setup.field->setHtmlText(seed.html, true);
                const std::unique_ptr<char, void (*)(char*)> html(
                    setup.field->writeHtml(0, setup.field->m_textLength), freeCString);
                written = html ? html.get() : "";
                delete setup.field;
                gc.collect();
            }
        }
        std::ofstream out(dir + "/" + seed.name, std::ios::binary);
        out.put(char(seed.mode));
        out << written;
        // The source as the user wrote it, beside the writer's form of it.
        std::ofstream source(dir + "/" + seed.name + "-source", std::ios::binary);
        source.put(char(seed.mode));
        source << seed.html;
    }
    Gelmo::GCHeap::destroy();
    std::ofstream(dir + "/done") << "seeds\n";
    return 0;
}
