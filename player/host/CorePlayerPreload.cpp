// The preloaded SWF files: local trusted movies that load before the root movie, each
// into a display list of its own, so that their code runs beside the content while
// nothing of them shows.
#include "player/host/CorePlayer.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CTGlobals.h"
#include "player/host/CoreGlobals.h"
#include "player/host/PlayerStandIns.h"
#include "player/host/View.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vello {

namespace {

// The whole file at `path` through the player's file manager; empty when it cannot be
// read (or holds nothing).
std::vector<uint8_t> readWholeFile(CTFileManager* files, const std::string& path)
{
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> bytes = files ? files->readWholeFile(path, size) : nullptr;
    return bytes ? std::vector<uint8_t>(bytes.get(), bytes.get() + size) : std::vector<uint8_t>();
}

} // namespace

void CorePlayer::preloadSwfs()
{
    if (m_preloadSwfs.empty())
        return;
    const std::vector<std::string> paths = std::exchange(m_preloadSwfs, {});
    const bool wasPreloading = std::exchange(m_preloadingSwfs, true);
    ScriptPlayer* const root = m_rootMovie;
    for (const std::string& path : paths) {
        UrlResolution url;
        url.setUrl(path.c_str(), UrlResolution::kUtf8Mode, false);
        if (!m_securityContexts.isTrustedPath(url)) {
            if (m_globals)
                m_globals->traceToStderr("PreloadSwf paths must be local trusted: %s\n", path.c_str());
            continue;
        }
        preloadSwf(path, root);
    }
    m_rootMovie = root;
    if (!wasPreloading)
        m_preloadingSwfs = false;
}

void CorePlayer::preloadSwf(const std::string& path, ScriptPlayer* root)
{
    DisplayList* const list = DisplayList::create(dynamic_cast<CTGlobals*>(globals()), gc());
    // Bound to the player, the list makes the movie it shows.
    list->setPlayer(this);
    m_displayLists->add(list);
    auto view = std::make_unique<coreplayer::View>(this, list);
    list->setView(view.get());
    m_preloadViews.push_back(std::move(view));
    auto* const movie = static_cast<ScriptPlayer*>(list->rootScriptPlayer);
    movie->setScriptObject(newScriptObject());
    m_rootMovie = movie;

    movie->securityContext = root ? root->securityContext : nullptr;
    movie->loadFlags = ScriptPlayer::kLoadRoot;

    const CTFileManager converter;
    UrlText converted;
    std::string platformPath;
    if (fileUrlToPlatformPath(&converter, path.c_str(), &converted, false, true))
        platformPath = converted.c_str();
    platformPath = platformPath.substr(0, platformPath.find('?'));
    const std::vector<uint8_t> bytes = readWholeFile(m_services.m_fileManager.get(), platformPath);
    if (bytes.empty()) {
        if (m_globals)
            m_globals->traceToStderr("PreloadSwf paths did not exist: %s\n", platformPath.c_str());
        return;
    }
    movie->url = path;
    movie->requestedUrl = path;
    movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr);
    movie->afterData();
    if (movie->securityContext)
        movie->securityContext->setPreloadedMovie(true);
    // The preloaded movie's first frame is not the player's.
    m_intake.firstFrameShown = false;
    SObject* const stageRoot = list->root.value();
    if (SObject* const first = stageRoot ? stageRoot->firstChild.value() : nullptr)
        list->removeObjectAtDepth(this, stageRoot, first->depth, nullptr);
}

} // namespace vello
