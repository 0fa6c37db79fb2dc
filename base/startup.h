#pragma once

// Module start-up for programs and libraries built on the base library.
//
// One StartUp object per process knows the module's instance handle, its name and its
// two-letter module code (put in front of error numbers). A Module (the object of a shared
// library) receives the loader notifications through DllEntry: on attach it creates the
// instances of every registered AutoInit<T>, then runs its own Init; on detach it runs Exit.
// Singletons created through TSingleton<T>::GetInstance live until Teardown.
//
// On Linux the notifications come from base/library_entry.h, which the one source of
// a final binary expands after its module object.

#include <cstdint>
#include <mutex>

#include "base/platform/recursive_lock.h"

namespace mvb {

template <typename T>
class StringBase;
class FileString;

// The module's instance handle: the load address of the shared object or executable.
using InstanceHandle = void*;

// Loader reasons given to DllEntry.
enum : int {
    kProcessDetach = 0,
    kProcessAttach = 1,
    kThreadAttach = 2,
    kThreadDetach = 3,
};

class StartUp {
  public:
    // Copies the module code (at most 11 characters) into the process-wide module code and
    // registers this object as the StartUp when none is registered. A null name gives an
    // empty name; a null code an empty code.
    StartUp(const char* moduleCode, const char* moduleName);
    virtual ~StartUp();
    StartUp(const StartUp&) = delete;
    StartUp& operator=(const StartUp&) = delete;

    // Fills `path` with the full path of the module file.
    virtual void GetModulePath(FileString& path) const = 0;
    // Fills `code` with the two-letter code of the user's UI language, or empties it.
    virtual void GetLanguageCode(StringBase<char>& code) const;
    virtual bool Init() = 0;
    virtual bool Exit() = 0;

    InstanceHandle GetInstanceHandle() const;
    StringBase<char> GetName() const;

  protected:
    void SetInstanceHandle(InstanceHandle handle);

  private:
    struct Record;
    Record* record_;
    friend class Module;
};

// The StartUp of a shared library.
class Module : public StartUp {
  public:
    // Builds the StartUp part and becomes the current Module (the last one constructed wins).
    Module(const char* moduleCode, const char* moduleName);
    ~Module() override;

    // The module file from the instance handle (the host executable while no handle is set).
    void GetModulePath(FileString& path) const override;
    // Calls Init of every registered auto-init entry in registration order; returns true.
    bool Init() override;
    // Runs Teardown; returns true.
    bool Exit() override;
    virtual bool ThreadAttach() { return true; }
    virtual bool ThreadDetach() { return true; }

    // One loader notification: reason kProcessAttach stores the handle (also in the current
    // Module when that is another object), creates every auto-init instance, then runs Init;
    // when Init refuses, runs Exit and returns false. kProcessDetach returns Exit's result.
    // Thread notifications and unknown reasons return true.
    bool DllEntry(InstanceHandle handle, int reason, void* reserved);
};

bool HasStartUp();
StartUp* GetStartUp();
// The current Module (the last one constructed and not yet destroyed), or null.
Module* GetCurrentModule();
// The module code, as the most recently constructed StartUp copied it ("" before any).
const char* GetModuleCode();

// Ends every auto-init instance (newest first) and destroys every singleton (newest first);
// frees both lists. Does nothing when they do not exist.
void Teardown();

// The Windows UI language identifier of the user, mapped once: Chinese variants become 0x404
// (Traditional) or 0x804 (Simplified), any other language primary | 0x800.
std::uint32_t GetUiLanguage();
// The mapping itself, for a given Windows language identifier.
std::uint32_t MapUiLanguage(std::uint32_t languageId);
// The two-letter code of a mapped identifier (whole identifier first, then its primary
// language), or null when the table has none.
const char* LanguageCodeOf(std::uint32_t identifier);

class AutoInitBase {
  public:
    virtual ~AutoInitBase() = default;
    virtual void Init() = 0;
    virtual void Exit() = 0;
};

// Appends a heap entry to the auto-init list; the list owns it.
void RegisterAutoInit(AutoInitBase* entry);

// A global AutoInit<T> is a registrar: it appends a heap-owned AutoInit<T> to the auto-init
// list, whose Init creates the T at attach and whose Exit destroys it at Teardown.
template <typename T>
class AutoInit : public AutoInitBase {
  public:
    AutoInit() { RegisterAutoInit(new AutoInit(Entry{})); }
    ~AutoInit() override { delete instance_; }
    AutoInit(const AutoInit&) = delete;
    AutoInit& operator=(const AutoInit&) = delete;

    void Init() override {
        if (instance_ == nullptr) {
            instance_ = new T();
        }
    }
    void Exit() override {
        delete instance_;
        instance_ = nullptr;
    }
    T* GetInstance() const { return instance_; }

  private:
    struct Entry {};
    explicit AutoInit(Entry) {}
    T* instance_ = nullptr;
};

// An object destroyed by Teardown. Its constructor appends it to the singleton list.
class Singleton {
  public:
    Singleton();
    virtual ~Singleton() = default;
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
};

// Holds the single instance of T and destroys it with itself. GetInstance takes no lock: the
// first call for a type must not race with another first call for the same type.
template <typename T>
class TSingleton : public Singleton {
  public:
    explicit TSingleton(T* instance) : instance_(instance) {}
    // Destroys the instance. The static instance pointer is cleared when it still names that
    // instance, so that no accessor can hand out a destroyed object after Teardown.
    ~TSingleton() override {
        if (pointer_ == instance_) {
            pointer_ = nullptr;
        }
        delete instance_;
        instance_ = nullptr;
    }

    static T* GetInstance() {
        if (pointer_ != nullptr) {
            return pointer_;
        }
        pointer_ = new T();
        new TSingleton<T>(pointer_);  // owned by the singleton list
        return pointer_;
    }
    // The static instance pointer; a type may store itself here from its constructor.
    static T*& InstancePointer() { return pointer_; }

  private:
    T* instance_;
    static inline T* pointer_ = nullptr;
};

// A re-entrant mutual-exclusion lock (the system's critical section); neither copied nor
// assigned.
class CriticalSection {
  public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    platform::RecursiveLock& Native() { return lock_; }

  private:
    platform::RecursiveLock lock_;
};

// Holds a CriticalSection for its scope.
class Lock {
  public:
    explicit Lock(CriticalSection& section) : lock_(&section.Native()) { lock_->Enter(); }
    ~Lock() { lock_->Leave(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    platform::RecursiveLock* lock_;
};

// The library-wide critical section (TSingleton<CriticalSection>), created safely on first
// use even when several threads ask at once.
CriticalSection& GetLibraryCriticalSection();

}  // namespace mvb
