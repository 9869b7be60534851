// Writes the target-path fuzzer's seeds into the directory named by its argument: the
// paths of every node of the fixed tree in both syntaxes, as the player writes them,
// each also with a ".." and a "_parent" step and a variable's ":" part after it.
#include "player/host/fuzz/TargetPathTree.h"

#include "player/core/VelloString.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string directory = argv[1];
    std::vector<std::string> paths;
    Gelmo::GCHeap::create({});
    {
        Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
        Gelmo::GCAutoEnter entered(&gc);
        vello::CorePlayer player(&gc);
        {
            vello::fuzz::TargetPathTree tree(player);
            for (vello::SObject* node : tree.nodes()) {
                for (char separator : {'/', '.'}) {
                    vello::VelloString path;
                    if (!player.getNodeTargetPath(path, node, separator, true))
                        continue;
                    const std::string text = path.c_str();
                    paths.push_back(text);
                    paths.push_back(text + (separator == '/' ? "/..:v" : "._parent.v"));
                }
            }
        }
    }
    Gelmo::GCHeap::destroy();
    int index = 0;
    for (const std::string& path : paths) {
        // The first byte: base node, flags and version; then the path.
        std::ofstream out(directory + "/seed" + std::to_string(index), std::ios::binary);
        out.put(char(index * 37));
        out << path;
        ++index;
    }
    std::ofstream(directory + "/stamp") << index << "\n";
    return 0;
}
