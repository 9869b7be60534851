// Writes the seeds of sound_data_fuzz into the directory given: MP3 files of the movie
// writer's encoder, bare and with a leading ID3v2.3 tag and a trailing ID3v1.1 trailer,
// cut into chunks of several sizes behind the version byte.
#include "testsupport/ID3Tags.h"
#include "tools/swfgen/Audio.h"

#include <fstream>
#include <string>

namespace {

using media::id3test::Bytes;

void write(const std::string& path, uint8_t version, const Bytes& file, size_t chunk)
{
    Bytes out{version};
    for (size_t at = 0; at < file.size(); at += chunk) {
        const size_t count = std::min(chunk, file.size() - at);
        out.push_back(uint8_t(count));
        out.push_back(uint8_t(count >> 8));
        out.insert(out.end(), file.begin() + long(at), file.begin() + long(at + count));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

Bytes mp3(int rate, bool stereo, int kbps)
{
    swfgen::Tone tone;
    tone.seconds = 0.3;
    tone.rate = rate;
    tone.stereo = stereo;
    return swfgen::encodeMp3(swfgen::synthesize(tone), kbps).frames;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    namespace id3 = media::id3test;
    const Bytes bare = mp3(44100, true, 128);
    Bytes tagged = id3::tag({id3::textFrame("TIT2", "Title"), id3::commentFrame("one"), id3::commentFrame("two")}, 3, 0, 64);
    const Bytes low = mp3(22050, false, 64);
    tagged.insert(tagged.end(), low.begin(), low.end());
    const Bytes trailer = id3::trailer("Song", "Artist", "Comment", 7, 255);
    tagged.insert(tagged.end(), trailer.begin(), trailer.end());
    write(dir + "/bare", 10, bare, 4096);
    write(dir + "/tagged", 9, tagged, 700);
    write(dir + "/small", 10, mp3(11025, false, 32), 100);
    return 0;
}
