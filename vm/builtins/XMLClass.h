// The class object of XML: the five settings, `XML(value)` and `new XML(value)`, and
// the conversion of other values to XML, which parses text into a node tree.
//
// The settings are read at the moment of use by everything that acts on them: the
// text builder, the node copy and the serialiser.
#pragma once

#include "vm/core/ClassClosure.h"

#include "vm/library/builtin_slots.h"

#include <cstdint>

namespace ovrik {

class XMLObject;

class XMLClass : public ClassClosure {
public:
    // The bits of `m_settings`.
    enum Setting : uint8_t {
        kIgnoreComments = 1,
        kIgnoreProcessingInstructions = 2,
        kIgnoreWhitespace = 4,
        kPrettyPrinting = 8,
    };
    static constexpr uint8_t kDefaultSettings =
        kIgnoreComments | kIgnoreProcessingInstructions | kIgnoreWhitespace | kPrettyPrinting;
    static constexpr int32_t kDefaultPrettyIndent = 2;

    // Every setting on and the indent 2. The first XML class made also puts the tree's
    // questions about script values and settings in the hands of the real objects.
    explicit XMLClass(VTable* cvtable);
    ~XMLClass() override;

    bool hasSetting(Setting setting) const { return (m_settings & setting) != 0; }

    // `XML(value)`: the value converted; null, undefined or no argument give a text node
    // holding the empty string.
    Atom call(int32_t argc, Atom* argv) override;
    // `new XML(value)`: as the call, but an XML or XMLList argument gives a deep copy, so
    // the result is never the argument itself.
    Atom construct(int32_t argc, Atom* argv) override;
    // The conversion: an XML object itself, the one item of a list, else the string form
    // parsed under the default XML namespace.
    XMLObject* ToXML(Atom value);

    // --- Natives: the static accessors ---

    bool get_ignoreComments() const { return hasSetting(kIgnoreComments); }
    void set_ignoreComments(bool on) { setSetting(kIgnoreComments, on); }
    bool get_ignoreProcessingInstructions() const { return hasSetting(kIgnoreProcessingInstructions); }
    void set_ignoreProcessingInstructions(bool on) { setSetting(kIgnoreProcessingInstructions, on); }
    bool get_ignoreWhitespace() const { return hasSetting(kIgnoreWhitespace); }
    void set_ignoreWhitespace(bool on) { setSetting(kIgnoreWhitespace, on); }
    bool get_prettyPrinting() const { return hasSetting(kPrettyPrinting); }
    void set_prettyPrinting(bool on) { setSetting(kPrettyPrinting, on); }
    int32_t get_prettyIndent() const { return m_prettyIndent; }
    void set_prettyIndent(int32_t indent) { m_prettyIndent = indent; }

    int32_t m_prettyIndent = 0;
    uint8_t m_settings = 0;
    builtin::slots::XML_class m_slots;

private:
    void setSetting(Setting setting, bool on) { m_settings = uint8_t(on ? m_settings | setting : m_settings & ~setting); }
};

} // namespace ovrik
