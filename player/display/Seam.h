// A seam: the interface through which one part of the player reaches another part, or a
// subsystem that is not built yet. Until an implementation is installed it answers with
// the interface's own one (the real operation where it exists, else a neutral answer);
// tests install recording ones. Whoever installs an implementation keeps it alive while
// it is installed.
#pragma once

namespace vello {

template <class Interface>
class Seam {
public:
    Interface& get() const { return m_installed ? *m_installed : ownAnswers(); }
    Interface* operator->() const { return &get(); }
    // Null goes back to the interface's own answers.
    void install(Interface* implementation) { m_installed = implementation; }

private:
    // The interface's own implementation holds no state, so one serves every seam.
    static Interface& ownAnswers()
    {
        static Interface answers;
        return answers;
    }

    Interface* m_installed = nullptr;
};

} // namespace vello
