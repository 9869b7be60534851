// The native half of vello.desktop.FilePromiseWrapper, the runtime's wrapper of one file
// promise. No drag or clipboard here carries promises to another application, so the six
// natives accept their arguments and do nothing; the wrapper's compiled logic runs whole.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"

#include "memory/WriteBarrier.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class CodeContext;
class EventObject;
class FunctionObject;
class String;

class FilePromiseWrapperClass : public ClassClosure {
public:
    explicit FilePromiseWrapperClass(VTable* cvtable);
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class FilePromiseWrapperObject : public ScriptObject {
public:
    FilePromiseWrapperObject(VTable* vtable, ScriptObject* delegate);
    ~FilePromiseWrapperObject() override;

    // --- Natives ---

    void nativeInitMethodClosures(FunctionObject*, FunctionObject*, FunctionObject*, FunctionObject*,
                                  FunctionObject*)
    {
    }
    void nativeOnDataSourceEvent(String*) {}
    void nativeOnDataSourceProgress(int32_t, int32_t) {}
    void nativeOnDataSourceIOError(String*, int32_t, EventObject*) {}
    void nativeOnDataSourceSecurityError(String*, int32_t, EventObject*) {}
    void nativeOnHTTPStatus(int32_t, EventObject*) {}

    // The code context of the script that made the wrapper; null when none ran.
    CodeContext* creatorContext() const { return m_creatorContext; }

    // _filePromise, _dataSource.
    playerglobal::slots::FilePromiseWrapper_instance m_slots;

private:
    CodeContext* m_creatorContext = nullptr;
};

} // namespace ovrik
