// How the display list lets go of a character record it owns (the private record a movie
// made for one node, or a list's root record). What a record holds depends on its type,
// which only the movies' character code knows; that code installs the release when the
// program starts, before any record is made.
#pragma once

namespace vello {

struct SCharacter;

using CharacterRelease = void (*)(SCharacter* character);

// Installs the release of every record.
void installCharacterRelease(CharacterRelease release);
// Releases what the record holds by its type, then the record itself; nothing for null.
void releaseOwnedCharacter(SCharacter* character);

} // namespace vello
