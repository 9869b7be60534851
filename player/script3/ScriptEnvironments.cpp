// The script environments of movies: the toplevel every movie of a player shares (one
// security domain for all of them), the movie's domain environment, its
// blocks loaded and their entry scripts run, SymbolClass bindings, the runtime's
// singleton objects and the small services natives reach the runtime through.
#include "player/core/CString.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/SObject.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/script3/Script3Host.h"
#include "player/script3/UrlVariables.h"
#include "net/http/security/SecurityContext.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcEnv.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/Domain.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/VTable.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Namespace.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Profiler.h"
#include "vm/core/StringHolders.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/ScriptInit.h"

#include "memory/WriteBarrier.h"

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace ovrik {

namespace {

const PoolBindingInfo* g_playerGlobalBinding = nullptr;

// A block read in place inside the movie's bytes: it holds the movie's data record, so
// the bytes stay while the pool reads them.
class MovieAbcBuffer final : public AbcBuffer {
public:
    MovieAbcBuffer(vello::SParserBuffer* record, const uint8_t* data, size_t length)
        : AbcBuffer(data, length)
        , m_record(record)
    {
    }

private:
    vello::CountedPtr<vello::SParserBuffer> m_record;
};

// "a.b::C" as error messages print a class.
String* qualifiedNameOf(AvmCore* core, Traits* itraits)
{
    String* uri = itraits->ns() ? itraits->ns()->getURI() : nullptr;
    Utf8StringHolder name(itraits->name());
    const std::string local = name.c_str() ? name.c_str() : "";
    if (!uri || uri->length() == 0)
        return core->newStringUTF8(local.c_str());
    Utf8StringHolder package(uri);
    return core->newStringUTF8((std::string(package.c_str()) + "::" + local).c_str());
}

bool derivesFrom(ClassClosure* cls, Traits* base)
{
    Traits* itraits = cls && cls->traits() ? cls->traits()->itraits() : nullptr;
    return itraits && base && itraits->isSubtypeOf(base);
}

} // namespace

// --- A movie's code context ---

PlayerCodeContext::PlayerCodeContext(vello::ScriptPlayer* movie, DomainEnv* domainEnv)
    : CodeContext(domainEnv, movie ? movie->compatibilityFlags() : nullptr)
    , m_toplevel(domainEnv ? domainEnv->toplevel() : nullptr)
    , m_securityContext(movie ? movie->securityContext : nullptr)
    , m_player(movie)
{
}

struct PlayerAvmCore::DeferredScript : public Gelmo::GCObject {
    CodeContext* codeContext = nullptr;
    ScriptEnv* script = nullptr;
    DeferredScript* next = nullptr;
};

void PlayerAvmCore::setPlayerGlobalBinding(const PoolBindingInfo* binding)
{
    g_playerGlobalBinding = binding;
}

const PoolBindingInfo* PlayerAvmCore::playerGlobalBinding()
{
    return g_playerGlobalBinding;
}

// --- Toplevels ---

PlayerToplevel* PlayerAvmCore::createMovieToplevel(vello::ScriptPlayer* movie)
{
    DomainEnv* libraryEnv = DomainEnv::create(this, builtinDomain(), nullptr);
    auto* libraryContext = new (gc()) PlayerCodeContext(libraryEnv, nullptr, nullptr);
    AbcEnv* builtinEnv = AbcEnv::create(this, builtinPool(), libraryContext);
    auto* toplevel = static_cast<PlayerToplevel*>(createToplevel(builtinEnv));
    AbcEnv* playerEnv = preparePlayerGlobal(toplevel, libraryEnv);
    DomainEnv* baseEnv = playerEnv->domainEnv();
    Domain* domain = Domain::create(this, baseEnv->domain());
    DomainEnv* env = DomainEnv::create(this, domain, baseEnv);
    env->setToplevel(toplevel);
    m_movieToplevel = toplevel;
    m_movieDomainEnv = env;
    m_baseCodeContext = new (gc()) PlayerCodeContext(baseEnv, toplevel, nullptr);
    toplevel->setBaseCodeContext(m_baseCodeContext);
    toplevel->setOwnerScriptPlayer(movie);
    if (movie && !movie->domainEnvironment)
        movie->domainEnvironment = env;
    return toplevel;
}

PlayerToplevel* PlayerAvmCore::getOrCreateToplevel(vello::ScriptPlayer* movie)
{
    vello::DisplayList* const window = movie ? movie->display : nullptr;
    if (!m_movieToplevel) {
        // The player library's toplevel is built here: its code is the player's, so
        // the profiler records none of it.
        if (isBuildingToplevel())
            return nullptr;
        setBuildingToplevel(true);
        ExceptionRecord* failure = nullptr;
        {
            TryFrame frame(this);
            frame.setCatchKind(CatchKind::ReportsUncaught);
            try {
                createMovieToplevel(movie);
            } catch (const ScriptException&) {
                failure = frame.restoreForCatch();
            }
            if (!failure)
                frame.leave();
        }
        setBuildingToplevel(false);
        if (failure) {
            m_movieToplevel = nullptr;
            m_movieDomainEnv = nullptr;
            reportUncaughtException(failure, movie ? movie->securityContext : nullptr, nullptr, movie);
            return nullptr;
        }
        if (!m_stage) {
            if (ExceptionRecord* stageFailure = callInFrame(m_baseCodeContext, [&] { makeStage(window); }))
                reportUncaughtException(stageFailure, nullptr, m_movieToplevel, movie);
        }
        if (movie)
            m_movieToplevel->addScriptPlayer(movie);
        return m_movieToplevel;
    }
    if (movie && !movie->domainEnvironment)
        movie->domainEnvironment = m_movieDomainEnv;
    if (movie)
        m_movieToplevel->addScriptPlayer(movie);
    if (!m_stage && movie) {
        auto* context = new (gc()) PlayerCodeContext(movie, static_cast<DomainEnv*>(movie->domainEnvironment));
        if (ExceptionRecord* stageFailure = callInFrame(context, [&] { makeStage(window); }))
            reportUncaughtException(stageFailure, movie->securityContext, m_movieToplevel, movie);
    }
    return m_movieToplevel;
}

DomainEnv* PlayerAvmCore::newMovieDomainEnv()
{
    DomainEnv* const base = m_movieDomainEnv ? m_movieDomainEnv->base() : nullptr;
    if (!base)
        return nullptr;
    DomainEnv* const env = DomainEnv::create(this, Domain::create(this, base->domain()), base);
    env->setToplevel(m_movieToplevel);
    return env;
}

void PlayerAvmCore::makeStage(vello::DisplayList* window)
{
    ClassClosure* stageClass = m_movieToplevel->getPlayerClass(playerglobal::cid::Stage);
    if (!stageClass)
        return;
    setNodeUnderConstruction(window ? window->root.value() : nullptr, stageClass);
    struct Clear {
        PlayerAvmCore* core;
        ~Clear() { core->setNodeUnderConstruction(nullptr); }
    } clear{this};
    // The stage object takes the window's root node, so it reaches the window through it.
    ScriptObject* stage = constructNative(m_movieToplevel, stageClass, "");
    vello::attachStageToDisplayList(stage, window);
    Gelmo::GC::writeBarrierRC(gc(), this, &m_stage, stage);
}

ScriptObject* PlayerAvmCore::makeStageForWindow(PlayerToplevel* toplevel, CodeContext* codeContext,
                                                vello::DisplayList* window)
{
    ClassClosure* stageClass = toplevel->getPlayerClass(playerglobal::cid::Stage);
    if (!stageClass)
        return nullptr;
    CodeContextFrame frame(this, codeContext);
    setNodeUnderConstruction(window ? window->root.value() : nullptr, stageClass);
    ScriptObject* stage = nullptr;
    try {
        stage = constructNative(toplevel, stageClass, "");
    } catch (...) {
        setNodeUnderConstruction(nullptr);
        throw;
    }
    setNodeUnderConstruction(nullptr);
    vello::attachStageToDisplayList(stage, window);
    return stage;
}

// --- Blocks ---

void PlayerAvmCore::handleAbcBlock(const uint8_t* start, int32_t length, vello::ScriptPlayer* movie, bool runNow)
{
    PlayerToplevel* toplevel = movie ? movie->startAvm() : nullptr;
    if (!toplevel || length < 0)
        return;
    auto* context = new (gc()) PlayerCodeContext(movie, static_cast<DomainEnv*>(movie->domainEnvironment));
    ExceptionRecord* failure =
        callInFrame(context, [&] { loadAbcBlock(start, length, movie, runNow, toplevel, context); });
    if (failure)
        handleUncaughtException(failure, nullptr, toplevel);
}

void PlayerAvmCore::loadAbcBlock(const uint8_t* start, int32_t length, vello::ScriptPlayer* movie, bool runNow,
                                 PlayerToplevel* toplevel, CodeContext* codeContext)
{
    AbcBuffer* buffer = new (gc(), Gelmo::GCAllocFlags::Finalize)
        MovieAbcBuffer(movie->bodyBuffer(), start, size_t(length));
    if (movie->isRootMovie())
        m_rootSwfAbove9 = movie->swfVersion > 9;
    auto* domainEnv = static_cast<DomainEnv*>(movie->domainEnvironment);
    ToplevelVerifyErrors thrower(toplevel);

    // A compiled module's cells are process-wide: it is read once, into one domain
    // environment. Named again there, it adds nothing; named from another, it is
    // unknown there.
    const AotModuleEntry* module = nullptr;
    if (size_t(length) == kAbcStubSize && std::memcmp(start, "\0\0\0\0", 4) == 0) {
        module = findAotModule(readContext().modules, start + 4);
        if (!module && !m_unknownModule) {
            m_unknownModule.emplace();
            std::memcpy(m_unknownModule->data(), start + 4, kAotDigestSize);
        }
    } else if (length >= 4 && (uint32_t(start[0]) | uint32_t(start[1]) << 8 | uint32_t(start[2]) << 16
                               | uint32_t(start[3]) << 24) == kAbcVersion46_16) {
        // Read below as any block is, and refused there: the movie's own code is never run.
        m_bytecodeBlockSeen = true;
    }
    for (const ReadModule& read : m_readModules) {
        if (module && read.module == module) {
            if (read.domainEnv != domainEnv)
                thrower.throwVerifyError(errors::kCorruptABC);
            return;
        }
    }

    PoolObject* pool = parseAbcBlock(readContext(), buffer, &thrower, domainEnv->domain(), nullptr,
                                     currentApiMask());
    addApiVersionsInUse(pool->apiMask());
    if (Debugger* tools = debugger())
        tools->abcLoaded(pool, buffer);
    Profiler* const recorder = profiler();
    if (recorder && recorder->profilingDataWanted() && movie->securityContext)
        recorder->sendScriptUrl(movie->securityContext->getUrl().m_url.c_str());
    ScriptEnv* entry = preparePool(pool, codeContext, toplevel);
    m_readModules.push_back({module, pool, domainEnv, entry->scope()->abcEnv()});
    if (!runNow)
        return;
    auto* deferred = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) DeferredScript();
    deferred->codeContext = codeContext;
    deferred->script = entry;
    if (m_deferredTail)
        m_deferredTail->next = deferred;
    else
        m_deferredHead = deferred;
    m_deferredTail = deferred;
}

void PlayerAvmCore::runDeferredScripts()
{
    DeferredScript* entry = std::exchange(m_deferredHead, nullptr);
    m_deferredTail = nullptr;
    while (entry) {
        DeferredScript* const next = entry->next;
        if (!entry->script->global()) {
            ScriptEnv* const script = entry->script;
            if (ExceptionRecord* failure = callInFrame(entry->codeContext, [&] { runScriptOnce(script); }))
                handleUncaughtException(failure, nullptr, nullptr);
        }
        entry = next;
    }
}

// --- Classes by name and SymbolClass ---

ClassClosure* PlayerAvmCore::findClassByName(const char* qualifiedName, DomainEnv* domainEnv)
{
    if (!qualifiedName || !m_movieToplevel)
        return nullptr;
    if (!domainEnv)
        domainEnv = m_movieDomainEnv;
    Multiname name;
    m_movieToplevel->parseQualifiedName(newStringUTF8(qualifiedName), name);
    ScriptEnv* script = m_movieToplevel->findDefinitionScript(domainEnv, name);
    if (!script || isAmbiguous(script))
        return nullptr;
    ScriptObject* global = runScriptOnce(script);
    // The slot itself: what the name holds is read without running a getter.
    const Binding binding = m_movieToplevel->getBinding(global->traits(), &name);
    if (!isSlotBinding(binding))
        return nullptr;
    const Atom value = getSlotAtom(global, bindingIndex(binding));
    ClassClosure* classClass = m_movieToplevel->classClass();
    if (!classClass || !AvmCore::istype(value, classClass->ivtable()->traits()))
        return nullptr;
    return atomPtr<ClassClosure>(value);
}

void PlayerAvmCore::bindSymbolClass(vello::ScriptPlayer* movie, vello::SCharacter* character, const char* className)
{
    PlayerToplevel* toplevel = movie ? movie->startAvm() : nullptr;
    if (!toplevel)
        return;
    movie->createObjectTables();
    auto* context = new (gc()) PlayerCodeContext(movie, static_cast<DomainEnv*>(movie->domainEnvironment));
    if (ExceptionRecord* failure =
            callInFrame(context, [&] { bindSymbol(movie, character, className, toplevel); }))
        reportUncaughtException(failure, movie->securityContext, toplevel, movie);
}

void PlayerAvmCore::bindSymbol(vello::ScriptPlayer* movie, vello::SCharacter* character, const char* className,
                               PlayerToplevel* toplevel)
{
    // Types a symbol class may name: shapes to morph shapes, edit texts, videos, script
    // placeholders and binary data.
    constexpr uint32_t kBindableTypes = 0x36ff;
    ClassClosure* cls = findClassByName(className, static_cast<DomainEnv*>(movie->domainEnvironment));
    if (character) {
        const auto type = uint32_t(character->type);
        if (type >= 32 || !((kBindableTypes >> type) & 1)) {
            ClassClosure* invalid = toplevel->getPlayerClass(playerglobal::cid::InvalidSWFError);
            throwPlayerError(invalid ? invalid : toplevel->typeErrorClass(), errors::kInvalidSwf,
                             newStringUTF8OrEmpty(movie->url.c_str()));
        }
        if (cls)
            recordClassBinding(movie, character, cls);
        return;
    }
    if (!cls)
        return;
    Traits* sprite = toplevel->getPlayerClassTraits(playerglobal::cid::Sprite);
    if (sprite && !derivesFrom(cls, sprite))
        throwPlayerError(toplevel->typeErrorClass(), errors::kRootClassNotSprite, qualifiedNameOf(this, cls->traits()->itraits()));
    recordClassBinding(movie, nullptr, cls);
}

ClassClosure* PlayerAvmCore::boundClassOf(const vello::SObject* node) const
{
    if (!node)
        return nullptr;
    if (auto* timeline = static_cast<vello::ScriptThread*>(node->timeline.value())) {
        vello::ScriptPlayer* movie = timeline->player;
        if (movie && timeline == movie && movie->rootObject == node) {
            if (ClassClosure* root = classBoundTo(movie, nullptr))
                return root;
        }
    }
    if (!node->character)
        return nullptr;
    return classBoundTo(static_cast<vello::ScriptPlayer*>(node->character->movie), node->character);
}

// --- A movie's SymbolClass table ---

vello::ClassBindingTables* movieClassBindings(vello::ScriptPlayer* movie)
{
    if (!movie)
        return nullptr;
    movie->createObjectTables();
    return movie->classBindings.value();
}

void PlayerAvmCore::recordClassBinding(vello::ScriptPlayer* movie, vello::SCharacter* character, ClassClosure* cls)
{
    vello::ClassBindingTables* tables = movieClassBindings(movie);
    if (!tables || !tables->weakKeys.value() || !tables->weakValues.value())
        return;
    if (character) {
        tables->bindClass(character, cls);
        return;
    }
    // The root's class: the movie's own key, which no character shares.
    tables->weakValues.value()->add(vello::ClassBindingTables::characterKey(movie, nullptr), cls->atom());
}

ClassClosure* PlayerAvmCore::classBoundTo(vello::ScriptPlayer* movie, const vello::SCharacter* character) const
{
    vello::ClassBindingTables* tables = movie ? movie->classBindings.value() : nullptr;
    if (!tables)
        return nullptr;
    if (character)
        return tables->classOfCharacter(character);
    ovrik::WeakValueHashtable* byCharacter = tables->weakValues.value();
    const Atom cls = byCharacter ? byCharacter->get(vello::ClassBindingTables::characterKey(movie, nullptr))
                                 : undefinedAtom;
    return isObject(cls) ? atomPtr<ClassClosure>(cls) : nullptr;
}

void PlayerToplevel::setPublicProperty(ScriptObject* receiver, String* name, Atom value)
{
    const Multiname multiname(core()->findPublicNamespace(), core()->internString(name));
    setProperty(receiver->atom(), &multiname, value, receiver->vtable());
}

// --- The runtime's objects ---

ScriptObject* PlayerAvmCore::makeLoginCredentials(PlayerToplevel* toplevel, CodeContext* codeContext)
{
    CodeContextFrame frame(this, codeContext);
    ScriptObject* credentials = toplevel->constructObject(toplevel->objectClass(), "");
    Gelmo::GC::writeBarrierRC(gc(), this, &m_loginCredentials, credentials);
    toplevel->resolvePlayerClass("vello.desktop", "Clipboard");
    return credentials;
}

ScriptObject* PlayerAvmCore::makeNativeApplication(PlayerToplevel* toplevel, const char* versionText,
                                                   int32_t versionNumber, uint8_t flag)
{
    CodeContextFrame frame(this, m_baseCodeContext);
    ClassClosure* cls = toplevel->resolvePlayerClass("vello.desktop", "NativeApplication");
    if (!cls)
        return nullptr;
    ScriptObject* application = constructNative(toplevel, cls, "");
    Gelmo::GC::writeBarrierRC(gc(), this, &m_nativeApplication, application);
    m_runtimeVersionText = versionText ? versionText : "";
    m_runtimeVersionNumber = versionNumber;
    m_runtimeFlag = flag;
    return application;
}

void PlayerAvmCore::setMainWindow(ScriptObject* window)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_mainWindow, window);
}

ScriptObject* PlayerAvmCore::makeSecondApplication(PlayerToplevel* toplevel)
{
    CodeContextFrame frame(this, toplevel->getBaseDomain());
    ClassClosure* cls = toplevel->resolvePlayerClass("vello.desktop", "NativeApplication");
    if (!cls)
        return nullptr;
    ScriptObject* application = constructNative(toplevel, cls, "");
    Gelmo::GC::writeBarrierRC(gc(), this, &m_secondApplication, application);
    return application;
}

void PlayerAvmCore::setApplicationID(String* id)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_applicationId, id);
}

void PlayerAvmCore::setPublisherID(String* id)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_publisherId, id);
}

String* PlayerAvmCore::newStringFromRep(vello::StringRep16* text)
{
    if (!text)
        return nullptr;
    return newStringUTF16(text->buffer(), text->length());
}

String* PlayerAvmCore::newStringFromRepHandle(vello::StringRep16* const* handle)
{
    return handle ? newStringFromRep(*handle) : nullptr;
}

void PlayerAvmCore::systemExit(int32_t code)
{
    m_exitRequested = true;
    m_exitCode = code;
}

void PlayerAvmCore::systemPause()
{
    if (m_player)
        m_player->pause();
}

void PlayerAvmCore::systemResume()
{
    if (m_player)
        m_player->resume();
}

} // namespace ovrik

namespace vello {

// --- The movie's side ---

ovrik::PlayerToplevel* ScriptPlayer::startAvm()
{
    if (!splayer)
        return nullptr;
    auto* core = dynamic_cast<ovrik::PlayerAvmCore*>(splayer->avmCore());
    if (!splayer->avmCore()) {
        const ovrik::PoolBindingInfo* binding = ovrik::PlayerAvmCore::playerGlobalBinding();
        if (!binding)
            return nullptr;
        auto* host = static_cast<Script3Host*>(splayer);
        core = new ovrik::PlayerAvmCore(splayer->gc(), host, true, binding);
        core->setTraceOutput(host->playerTraceOutput());
        splayer->attachAvmCore(core);
    }
    return core ? core->getOrCreateToplevel(this) : nullptr;
}

void ScriptPlayer::giveOwnDomainEnvironment()
{
    if (!startAvm())
        return;
    auto* const core = static_cast<ovrik::PlayerAvmCore*>(splayer->avmCore());
    if (ovrik::DomainEnv* const env = core->newMovieDomainEnv())
        Gelmo::GC::writeBarrier(splayer->gc(), this, reinterpret_cast<ovrik::DomainEnv**>(&domainEnvironment), env);
}

ovrik::PlayerCodeContext* ScriptPlayer::newCodeContext()
{
    if (!splayer || !splayer->avmCore())
        return nullptr;
    return new (splayer->gc()) ovrik::PlayerCodeContext(this, static_cast<ovrik::DomainEnv*>(domainEnvironment));
}

ovrik::ScriptObject* ScriptPlayer::parametersObject()
{
    if (actionScript3Parameters)
        return static_cast<ovrik::ScriptObject*>(actionScript3Parameters);
    if (!actionScript3)
        return nullptr;
    ovrik::PlayerToplevel* toplevel = startAvm();
    if (!toplevel)
        return nullptr;
    ovrik::ScriptObject* parameters = toplevel->objectClass()->createInstance();
    Gelmo::GC::writeBarrierRC(splayer->gc(), this, reinterpret_cast<ovrik::ScriptObject**>(&actionScript3Parameters),
                              parameters);
    return parameters;
}

void ScriptPlayer::setUrlVariables(const std::string& query, int32_t version, bool codePage)
{
    ovrik::ScriptObject* const parameters = actionScript3 && splayer ? parametersObject() : nullptr;
    if (host)
        host->setUrlVariables(query, version, static_cast<ScriptObject*>(scriptObject), parameters);
    if (!parameters)
        return;
    auto* core = static_cast<ovrik::PlayerAvmCore*>(splayer->avmCore());
    ovrik::PlayerToplevel* toplevel = startAvm();
    if (ovrik::ExceptionRecord* failure = core->callInFrame(newCodeContext(), [&] {
            forEachUrlVariable(query, version, codePage, [&](const std::string& name, const std::string& value) {
                ovrik::String* text = core->newStringUTF8OrEmpty(value.c_str());
                toplevel->setPublicProperty(parameters, core->newStringUTF8OrEmpty(name.c_str()),
                                            ovrik::stringAtom(text));
            });
        }))
        core->handleUncaughtException(failure, securityContext, toplevel);
}

} // namespace vello
