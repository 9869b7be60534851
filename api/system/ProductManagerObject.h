// The native half of quenby.utils.ProductManager: an installable product by name. This
// system installs no products, so every native answers as for a product that is not
// there: not running, not installed, no version, and launches, downloads and
// self-upgrades refused, without touching the network or the disk.
#pragma once

#include "api/events/AvmBridgeObject.h"

#include "vm/core/ClassClosure.h"

namespace ovrik {

class String;

class ProductManagerClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ProductManagerObject : public AvmBridgeObject {
public:
    // Ends by keeping the creation stack, as every dispatcher the player makes does.
    ProductManagerObject(VTable* vtable, ScriptObject* delegate);

    // A product manager calls no script method of its own: there is no peer.
    bool callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count, ScriptObject* target,
                          vello::ScriptAtom* result) override;

    // Keeps the shared flag; the name is not kept, since no product is ever found by it.
    void ctor(String* name, bool shared);
    bool get_running() const { return false; }
    bool get_installed() const { return false; }
    String* get_installedVersion() const { return nullptr; }
    bool launch(String*) const { return false; }
    bool doDownload(String*, String*) const { return false; }
    bool doSelfUpgrade(String*) const { return false; }

    bool shared() const { return m_shared; }

private:
    bool m_shared = false;
};

} // namespace ovrik
