// The machine's clipboard text, which other applications read and write too: plain text
// in UTF-8 in and out, whether it holds any, and clearing it. A window of SDL2 uses SDL's
// clipboard (its X selection, or SDL's own store on a driver without one); a headless run
// keeps a string in memory.
//
// Called on the main thread only.
#pragma once

#include <optional>
#include <string>

namespace platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual void setText(const std::string& text) = 0;
    // The text held; none when the clipboard holds no text.
    virtual std::optional<std::string> text() = 0;
    virtual bool hasText() = 0;
    virtual void clear() = 0;
};

// A clipboard of this process alone: text set is kept until the next set or clear. The
// empty text counts as no text, as a system clipboard sees it.
class MemoryClipboard final : public Clipboard {
public:
    void setText(const std::string& text) override { m_text = text; }
    std::optional<std::string> text() override
    {
        if (m_text.empty())
            return std::nullopt;
        return m_text;
    }
    bool hasText() override { return !m_text.empty(); }
    void clear() override { m_text.clear(); }

private:
    std::string m_text;
};

} // namespace platform
