// The versions in force in a player: the SWF version of the running action code and of
// the root movie, the API version its code is bound to, the version text and the
// server string built from it.
#pragma once

#include "player/core/VelloString.h"

#include <cstdint>

namespace vello {

struct PlayerVersion {
    static constexpr const char* kVersionText = "TARMO 10,2,153,1";
    static constexpr int32_t kInitialApiVersion = 659;
    static constexpr int32_t kApiVersion = 673;
    static constexpr int32_t kUnrecognisedDescriptorApiLevel = 659;

    // The SWF version that governs the current call: the running action block's when it
    // carries one, else the root movie's, recorded when its header is read (10 until
    // then). Until the action lists exist, the caller sets the running one (0: no action
    // block runs).
    int currentSwfVersion() const { return m_swfVersion != 0 ? m_swfVersion : m_rootSwfVersion; }
    void setCurrentSwfVersion(int version) { m_swfVersion = version; }
    int rootSwfVersion() const { return m_rootSwfVersion; }
    void setRootSwfVersion(int version) { m_rootSwfVersion = version; }
    // The version of the running action code; 0 when none runs.
    int runningSwfVersion() const { return m_swfVersion; }
    // Code of SWF 4 or older runs: digits for booleans, lenient numbers, no clip names.
    bool swf4Code() const { return m_swfVersion != 0 && m_swfVersion <= 4; }
    // Names compare with case above SWF 6.
    bool caseSensitive() const { return currentSwfVersion() > 6; }
    bool rootCaseSensitive() const { return m_rootSwfVersion > 6; }
    // The movie in force or the root movie has the SWF 8 feature set (float matrices).
    bool swf8Features() const { return m_swfVersion >= 8 || m_rootSwfVersion >= 8; }
    // The API version the player's code is bound to.
    int32_t apiVersion() const { return m_apiVersion; }
    void setApiVersion(int32_t version) { m_apiVersion = version; }

    int m_swfVersion = 0;
    int m_rootSwfVersion = 10;
    int32_t m_apiVersion = kInitialApiVersion;
    // The API level the application descriptor's namespace names, set at start-up; the
    // level of an unrecognised namespace until then.
    int32_t m_descriptorApiLevel = kUnrecognisedDescriptorApiLevel;
    // The server string, rebuilt whole by buildServerString.
    VelloString m_serverString;
};

} // namespace vello
