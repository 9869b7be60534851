// The FILTERLIST fuzz target's seed corpus: lists written by the movie writer, one of
// each kind, each kind alone, long gradients and a large convolution matrix.
#include "tools/swfgen/Records.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

void write(const std::string& path, const std::vector<swfgen::FilterRecord>& records)
{
    const std::vector<uint8_t> bytes = swfgen::encodeFilterList(records);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

swfgen::FilterRecord record(uint8_t id)
{
    swfgen::FilterRecord r;
    r.id = id;
    r.color = {200, 100, 50, 255};
    r.shadowColor = {0, 0, 0, 128};
    r.colors = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}};
    r.ratios = {0, 128, 255};
    r.matrixX = 3;
    r.matrixY = 3;
    r.matrix = std::vector<float>(id == 6 ? 20 : 9, 1.0f);
    r.inner = id % 2 == 1;
    r.onTop = id == 3;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    std::vector<swfgen::FilterRecord> all;
    for (uint8_t id = 0; id < 8; ++id) {
        all.push_back(record(id));
        write(dir + "/kind" + std::to_string(id), {record(id)});
    }
    write(dir + "/every", all);
    swfgen::FilterRecord gradient = record(7);
    gradient.colors.assign(20, {9, 8, 7, 6});
    gradient.ratios.assign(20, 77);
    write(dir + "/long_gradient", {gradient, record(1)});
    swfgen::FilterRecord large = record(5);
    large.matrixX = 40;
    large.matrixY = 30;
    write(dir + "/large_convolution", {large});
    swfgen::FilterRecord unknown;
    unknown.id = 9;
    write(dir + "/unknown_id", {unknown, record(2)});
    write(dir + "/complete", {});
    return 0;
}
