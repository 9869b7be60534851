// The native half of vello.net.LocalConnection. Local connections are not offered to
// the newer engine on this platform: the class is compiled whole (it reports itself
// unsupported and keeps only its client), so its native objects only build and tear
// down instances.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/EventDispatcherObject.h"

#include "net/http/UrlResolution.h"

#include "vm/core/ClassClosure.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ovrik {

class LocalConnectionClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class LocalConnectionObject : public EventDispatcherObject {
public:
    LocalConnectionObject(VTable* vtable, ScriptObject* delegate);
    // Releases the native state below.
    ~LocalConnectionObject() override;

    playerglobal::slots::LocalConnection_instance m_slots;

    // The native state of an instance, which nothing uses while the class is a stub:
    // the instance itself (a plain link: a count on itself would keep it for ever), the
    // URL records, a shared buffer, two flags and one script value.
    struct UrlRecord {
        vello::UrlResolution url;
        std::unique_ptr<UrlRecord> next;
    };
    ScriptObject* m_self = nullptr;
    std::unique_ptr<UrlRecord> m_urlHead;
    UrlRecord* m_urlTail = nullptr;
    std::shared_ptr<std::vector<uint8_t>> m_buffer;
    bool m_firstFlag = false;
    bool m_secondFlag = false;
    Atom m_value = nullObjectAtom;
};

} // namespace ovrik
