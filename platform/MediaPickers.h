// The machine's picture picker and camera screen. This machine has neither: the headless
// backend answers each from its input script's `pick` and `cameraui` lines, in the order
// the requests come; the window cancels every pick and has no camera screen.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// One answer of the picker or of the camera screen: a picked picture's file, a taken
// picture's file, a recorded video's file, or a cancel.
struct PickAnswer {
    enum class Kind { Cancel, Image, Picture, Video };
    Kind kind = Kind::Cancel;
    std::string path;

    bool operator==(const PickAnswer&) const = default;
};

class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    // The picture file the user picked from the album (kind Image), or a cancel.
    virtual PickAnswer pickImage() = 0;
};

class CameraPicker {
public:
    virtual ~CameraPicker() = default;
    // Whether there is a camera screen at all.
    virtual bool available() const = 0;
    // What the user took (kind Picture or Video), or a cancel.
    virtual PickAnswer capture() = 0;
};

// Answers from a list, one per request, in order; with none left, a cancel.
class ScriptedPicker final : public ImagePicker, public CameraPicker {
public:
    explicit ScriptedPicker(std::vector<PickAnswer> answers = {}, bool cameraAvailable = false)
        : m_answers(std::move(answers))
        , m_cameraAvailable(cameraAvailable)
    {
    }

    PickAnswer pickImage() override { return take(); }
    bool available() const override { return m_cameraAvailable; }
    PickAnswer capture() override { return take(); }

    void append(PickAnswer answer) { m_answers.push_back(std::move(answer)); }
    size_t remaining() const { return m_answers.size() - m_next; }

private:
    PickAnswer take() { return m_next < m_answers.size() ? m_answers[m_next++] : PickAnswer{}; }

    std::vector<PickAnswer> m_answers;
    size_t m_next = 0;
    bool m_cameraAvailable = false;
};

// The window's: every pick cancelled, no camera screen.
class CancellingPicker final : public ImagePicker, public CameraPicker {
public:
    PickAnswer pickImage() override { return {}; }
    bool available() const override { return false; }
    PickAnswer capture() override { return {}; }
};

} // namespace platform
