// The escaping of XML text in the player's 16-bit strings: the five characters that
// markup gives a meaning ('"', '&', '\'', '<', '>') become their entities. The older
// engine's XML classes write their text through it, and so does the newer engine's
// legacy XML node (XMLNode.escapeXML).
#pragma once

namespace vello {

class Script2Host;
class StringRep16;

// When `text` holds one of the five characters, it is replaced by a copy in which each
// of them is "&quot;", "&amp;", "&apos;", "&lt;" or "&gt;" and every other unit is kept
// in order; a text without them is left as it is.
void escapeXMLText(Script2Host& player, StringRep16*& text);

} // namespace vello
