// The machine's microphones as the runtime lists them: how many there are, which is the
// default and what each is called. The SDL2 list names the capture devices SDL2 reports;
// the headless backend lists the microphones its input script names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class MicrophoneList {
public:
    virtual ~MicrophoneList() = default;

    virtual int32_t count() = 0;
    virtual int32_t defaultIndex() = 0;
    // Empty for an index out of range.
    virtual std::string name(int32_t index) = 0;
};

// A fixed list of names; the first is the default.
class NamedMicrophoneList final : public MicrophoneList {
public:
    explicit NamedMicrophoneList(std::vector<std::string> names)
        : m_names(std::move(names))
    {
    }

    int32_t count() override { return int32_t(m_names.size()); }
    int32_t defaultIndex() override { return 0; }
    std::string name(int32_t index) override
    {
        return index >= 0 && index < count() ? m_names[size_t(index)] : std::string();
    }

private:
    std::vector<std::string> m_names;
};

// SDL2's capture devices, read afresh at each question; none where SDL2 does not load or
// its audio cannot start. SDL2 names no default capture device: the first one stands.
class SdlMicrophoneList final : public MicrophoneList {
public:
    ~SdlMicrophoneList() override;

    int32_t count() override;
    int32_t defaultIndex() override { return 0; }
    std::string name(int32_t index) override;

private:
    bool startAudio();

    bool m_subsystem = false;
};

} // namespace platform
