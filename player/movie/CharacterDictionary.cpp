// The movie's character dictionary: the records its definition tags made, the export
// names, and the forwarding records through which it uses another movie's exports.

#include "player/bitmaps/SBitmapCore.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/MovieHost.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"

#include "vm/core/PlayerErrorMessages.h"

#include <algorithm>
#include <array>

namespace vello {

namespace {

constexpr int32_t kDoInitActionTag = 59;

int32_t bucketOf(uint16_t id)
{
    return id & (ScriptPlayer::kCharacterBuckets - 1);
}

} // namespace

SCharacter* ScriptPlayer::findCharacter(uint16_t id) const
{
    SCharacter* character = characters[bucketOf(id)];
    while (character && character->id != id)
        character = character->next;
    // A chain of forwarding records ends at the first real record (or nothing).
    while (character && character->type == CharacterType::Forwarding)
        character = character->forwardTarget();
    return character;
}

SCharacter* ScriptPlayer::createCharacter(uint16_t id)
{
    SCharacter*& head = characters[bucketOf(id)];
    for (SCharacter* character = head; character; character = character->next) {
        if (character->id == id)
            return nullptr;
    }
    SCharacter* character = allocCharacter(id, this);
    character->next = head;
    head = character;
    return character;
}

void ScriptPlayer::destroyCharacters()
{
    // No importer keeps a way into the records about to go.
    dropImporters(nullptr);
    forgetImportSources();
    for (SCharacter*& head : characters) {
        while (SCharacter* character = head) {
            head = character->next;
            destroyCharacter(character);
        }
    }
    while (SCharacter* character = retiredCharacters) {
        retiredCharacters = character->next;
        destroyCharacter(character);
    }
    exports.removeAll();
}

void ScriptPlayer::addImportSource(ScriptPlayer* exporter)
{
    const auto key = reinterpret_cast<HashTable::Word>(exporter);
    HashTable::Word seen = 0;
    if (!exporter || importSources.lookup(key, &seen) || !importSources.insert(key, key))
        return;
    if (exporter != this)
        exporter->m_importers.push_back(this);
}

void ScriptPlayer::dropImporters(const SCharacter* only)
{
    for (ScriptPlayer* importer : m_importers) {
        importer->clearForwardsInto(this, only);
        if (!only)
            importer->importSources.remove(reinterpret_cast<HashTable::Word>(this));
    }
    if (!only)
        m_importers.clear();
}

void ScriptPlayer::clearForwardsInto(const ScriptPlayer* exporter, const SCharacter* only)
{
    const DisplayMovie* const owner = exporter;
    for (SCharacter* character : characters) {
        for (; character; character = character->next) {
            const SCharacter* const target = character->type == CharacterType::Forwarding ? character->forwardTarget() : nullptr;
            if (target && (only ? target == only : target->movie == owner))
                character->data = nullptr;
        }
    }
}

void ScriptPlayer::forgetImportSources()
{
    importSources.forEach(
        [](HashTable::Word value, void* user) {
            std::vector<ScriptPlayer*>& importers = reinterpret_cast<ScriptPlayer*>(value)->m_importers;
            importers.erase(std::remove(importers.begin(), importers.end(), static_cast<ScriptPlayer*>(user)),
                            importers.end());
        },
        this);
    importSources.removeAll();
}

bool ScriptPlayer::isCharacterOnDisplay(const SObject* displayObject, const SCharacter* character)
{
    return nodeShowsCharacter(displayObject, character);
}

void ScriptThread::freeCharacter(uint16_t id, bool force)
{
    ScriptPlayer* movie = player;
    if (!movie)
        return;
    // The tree of the timeline's display list is searched from its root.
    auto* const list = static_cast<DisplayList*>(display);
    const SObject* const displayRoot = list ? list->root.value() : nullptr;
    SCharacter** link = &movie->characters[id & (ScriptPlayer::kCharacterBuckets - 1)];
    while (SCharacter* character = *link) {
        if (character->id != id) {
            link = &character->next;
            continue;
        }
        *link = character->next;
        if (!force && ScriptPlayer::isCharacterOnDisplay(displayRoot, character)) {
            character->id = SCharacter::kRetiredId;
            character->next = movie->retiredCharacters;
            movie->retiredCharacters = character;
        } else {
            if (character->exportName) {
                HashTable::Word bound = 0;
                if (movie->exports.lookup(character->exportName, &bound)
                    && bound == reinterpret_cast<HashTable::Word>(character))
                    movie->exports.remove(character->exportName);
            }
            movie->dropImporters(character);
            destroyCharacter(character);
        }
    }
}

SCharacter* ScriptPlayer::findExportedCharacter(const char* name)
{
    std::vector<const ScriptPlayer*> visited;
    return findExported(name, visited);
}

SCharacter* ScriptPlayer::findExported(const char* name, std::vector<const ScriptPlayer*>& visited)
{
    // Two movies that import from each other would send the lookup round for ever.
    if (!name || std::find(visited.begin(), visited.end(), this) != visited.end())
        return nullptr;
    visited.push_back(this);
    HashTable::Word value = 0;
    if (exports.lookup(name, &value))
        return reinterpret_cast<SCharacter*>(value);
    if (swfVersion >= 6) {
        struct Search {
            const char* name;
            std::vector<const ScriptPlayer*>* visited;
            SCharacter* found;
        } search{name, &visited, nullptr};
        importSources.forEachWhile(
            [](HashTable::Word key, HashTable::Word, void* user) {
                auto* state = static_cast<Search*>(user);
                state->found = reinterpret_cast<ScriptPlayer*>(key)->findExported(state->name, *state->visited);
                return state->found ? 0 : 1;
            },
            &search);
        if (search.found)
            return search.found;
    }
    return altPlayer ? altPlayer->findExported(name, visited) : nullptr;
}

SCharacter* ScriptThread::findExportedCharacter(const char* name)
{
    SCharacter* character = player ? player->findExportedCharacter(name) : nullptr;
    if (!character && altPlayer)
        character = altPlayer->findExportedCharacter(name);
    return character;
}

void ScriptThread::exportAssets()
{
    ScriptPlayer* movie = player;
    // An ActionScript 3 movie names its symbols through SymbolClass: the tag is skipped.
    if (!movie || movie->actionScript3)
        return;
    if (pos() + 2 > tagEnd()) {
        m_readPastEnd = true;
        return;
    }
    const int32_t count = getWordGuarded();
    for (int32_t i = 0; i < count; ++i) {
        if (pos() + 2 > tagEnd()) {
            m_readPastEnd = true;
            break;
        }
        const uint16_t id = getWordGuarded();
        char* name = pos() < tagEnd() ? getStringDup() : nullptr;
        // A name that runs past the tag took the next tag's bytes.
        if (!name || pos() > tagEnd()) {
            freeCString(name);
            m_readPastEnd = true;
            break;
        }
        movie->bindExportName(movie->findCharacter(id), name);
    }
}

void ScriptPlayer::bindExportName(SCharacter* character, char* name)
{
    if (!character) {
        freeCString(name);
        return;
    }
    HashTable::Word previous = 0;
    if (exports.lookup(name, &previous) && previous != reinterpret_cast<HashTable::Word>(character))
        reinterpret_cast<SCharacter*>(previous)->exportName = nullptr;
    if (!exports.insert(name, reinterpret_cast<HashTable::Word>(character))) {
        freeCString(name);
        character->exportName = nullptr;
        return;
    }
    character->exportName = name;
}

void ScriptPlayer::resolveImports(ScriptPlayer* exporter)
{
    if (!exporter)
        return;
    if (securityContext && exporter->securityContext && swfVersion >= 6 && host) {
        waitingForImportDecision = true;
        host->requestImportDecision(*this, *exporter);
        return;
    }
    const bool allowed = securityContext && exporter->securityContext && exporter->swfVersion <= 5;
    bindImports(exporter, allowed);
}

void IntakeHost::requestImportDecision(ScriptPlayer& importer, ScriptPlayer& exporter)
{
    importer.importDecided(&exporter, false);
}

void ScriptPlayer::importDecided(ScriptPlayer* exporter, bool allowed)
{
    waitingForImportDecision = false;
    bindImports(exporter, allowed);
}

bool ScriptPlayer::isReadyForImport()
{
    return loaded && !refusedMovie && importsReady();
}

void ScriptPlayer::bindImports(ScriptPlayer* exporter, bool allowed)
{
    if (!exporter)
        return;
    if (actionScript3 != exporter->actionScript3) {
        // The two script generations share no symbols. The movie stops waiting as after
        // a refusal: a pending import would report the mismatch again at every tag.
        letGoOfHeldActions();
        if (loaderObject)
            loaderObject->failWithSecurityError(ovrik::errors::kImportGenerationMismatch);
    } else if (!actionScript3) {
        returnHeldActions();
        if (allowed)
            bindImportEntries(exporter);
    } else {
        letGoOfHeldActions();
    }
    waitedForLevel = -1;
    importTagPos = 0;
    importTagLength = 0;
}

namespace {

// The player's lists in the order of a timeline's own.
std::array<ActionList*, TimelineActionLists::kCount> playerListsByKind(MovieHost& owner)
{
    return {owner.actions(), owner.initActions(), owner.constructActions(), owner.deferredActions()};
}

} // namespace

void ScriptPlayer::holdActionsForImport()
{
    MovieHost* const owner = owningPlayer();
    TimelineActionLists* const own = owner ? getActionLists() : nullptr;
    if (!own)
        return;
    const auto lists = playerListsByKind(*owner);
    for (int32_t kind = 0; kind < TimelineActionLists::kCount; ++kind) {
        if (lists[size_t(kind)])
            lists[size_t(kind)]->holdFor(this, own->lists[kind].value());
    }
}

void ScriptPlayer::letGoOfHeldActions()
{
    MovieHost* const owner = owningPlayer();
    if (!owner)
        return;
    for (ActionList* const list : playerListsByKind(*owner)) {
        if (list)
            list->letGo(this);
    }
}

void ScriptPlayer::returnHeldActions()
{
    letGoOfHeldActions();
    MovieHost* const owner = owningPlayer();
    TimelineActionLists* const held = actionLists.value();
    if (!owner || !held)
        return;
    // Paired by kind: the two keep their lists in different orders.
    const auto destinations = playerListsByKind(*owner);
    for (int32_t kind = 0; kind < TimelineActionLists::kCount; ++kind) {
        ActionList* const source = held->lists[kind].value();
        if (source && destinations[size_t(kind)])
            source->moveThreadActions(this, *destinations[size_t(kind)], false);
    }
}

void ScriptPlayer::bindImportEntries(ScriptPlayer* exporter)
{
    SParser tag;
    tag.attachShared(buffer(), importTagPos, importTagPos + importTagLength);
    tag.skipString();
    if (swfVersion >= 8)
        tag.setPos(tag.pos() + 2);
    const auto has = [&tag](int32_t n) { return tag.pos() >= 0 && tag.pos() + n <= tag.tagEnd(); };
    if (!has(2))
        return;
    const int32_t count = tag.getWordGuarded();
    for (int32_t i = 0; i < count; ++i) {
        if (!has(3))
            break;
        const uint16_t id = tag.getWordGuarded();
        char* name = tag.getStringDup();
        if (!name || tag.readPastEnd() || tag.pos() > tag.tagEnd()) {
            freeCString(name);
            break;
        }
        bindImportEntry(exporter, id, name);
        freeCString(name);
    }
}

void ScriptPlayer::bindImportEntry(ScriptPlayer* exporter, uint16_t id, const char* name)
{
    if (findCharacter(id))
        return;
    SCharacter* exported = exporter->findExportedCharacter(name);
    if (!exported || !exported->movie)
        return;
    SCharacter* forward = createCharacter(id);
    if (!forward)
        return;
    forward->type = CharacterType::Forwarding;
    forward->tagCode = tagCode();
    forward->data = reinterpret_cast<const uint8_t*>(exported);
    forward->dataOffset = exported->dataOffset;

    ScriptPlayer* owner = static_cast<ScriptPlayer*>(exported->movie);
    HashTable::Word seen = 0;
    const bool known = importSources.lookup(reinterpret_cast<HashTable::Word>(owner), &seen);
    if (swfVersion >= 6 && !known)
        owner->queueInitActionsFor(this);
    if (!known)
        addImportSource(owner);
    if (swfVersion >= 6)
        bindExportName(forward, duplicateCString(name));
}

void ScriptPlayer::queueInitActionsFor(ScriptPlayer* importer)
{
    MovieHost* const owner = importer->owningPlayer();
    ActionList* const list = owner ? owner->initActions() : nullptr;
    SParser scan;
    scan.attachShared(buffer(), startPos, -1);
    while (true) {
        const int32_t code = scan.getTag(scriptLen);
        if (code < 0) {
            if (code == -2 && host)
                host->invalidData = true;
            return;
        }
        if (code == 0)
            return;
        // The tag's actions follow its sprite id; they run with the importer as their
        // timeline, under its security context.
        if (code == kDoInitActionTag && list && scan.tagEnd() - scan.pos() >= 2) {
            const int32_t at = scan.pos() + 2;
            list->queueAction(*owner, buffer()->data + at, at + dataOffset, importer, ActionRecord::kActionBlock,
                              nullptr, nullptr, scan.tagEnd() - at);
        }
        scan.setPos(scan.tagEnd());
    }
}

} // namespace vello
