/*
 * Keeps the process-wide start-up state: the registered StartUp, the current Module, the module
 * code and two lists of heap objects that register themselves. Constructors fill this state,
 * possibly during static construction. On process attach, DllEntry stores the handle and
 * initialises the auto-init entries before it calls the module's Init. On detach, Exit leads to
 * Teardown, which empties both lists. The language functions turn a Windows language identifier
 * into a short code by way of a reduced identifier.
 */
#include "base/startup.h"

#include <cstring>
#include <vector>

#include "base/platform/process.h"
#include "base/string_base.h"

namespace mvb {

// Defined here because the header only forward-declares StringBase, which a by-value member could
// not use. The instance stays null until SetInstanceHandle runs.
struct StartUp::Record {
    InstanceHandle instance = nullptr;
    StringBase<char> name;
};

namespace {

// Process-wide state of the start-up unit. Plain pointers and arrays, all zero before any
// static constructor runs, so that the order of static construction cannot matter.
StartUp* gStartUp = nullptr;
// Destroying this module sets the pointer to null; an older module that is still alive does not
// take its place.
Module* gCurrentModule = nullptr;
char gModuleCode[12] = {};
// Both lists are created by the first registration and deleted by Teardown, so null means that
// nothing is registered.
std::vector<AutoInitBase*>* gAutoInits = nullptr;
std::vector<Singleton*>* gSingletons = nullptr;

}  // namespace

StartUp::StartUp(const char* moduleCode, const char* moduleName) : record_(new Record) {
    record_->name.Assign(moduleName);
    // The first StartUp stays registered while it lives, whereas the module code below is
    // overwritten by each later construction.
    if (gStartUp == nullptr) {
        gStartUp = this;
    }
    // Bounded copy: at most 11 characters and always a terminating zero.
    std::memset(gModuleCode, 0, sizeof gModuleCode);
    if (moduleCode != nullptr) {
        // For a code of 11 or more characters strncpy writes no terminator; the last byte cleared
        // by memset supplies it.
        std::strncpy(gModuleCode, moduleCode, sizeof gModuleCode - 1);
    }
}

StartUp::~StartUp() {
    if (gStartUp == this) {
        gStartUp = nullptr;
    }
    delete record_;
}

void StartUp::GetLanguageCode(StringBase<char>& code) const {
    // LanguageCodeOf may return null, which Assign turns into an empty text.
    code.Assign(LanguageCodeOf(GetUiLanguage()));
}

InstanceHandle StartUp::GetInstanceHandle() const {
    return record_->instance;
}

StringBase<char> StartUp::GetName() const {
    return record_->name;
}

void StartUp::SetInstanceHandle(InstanceHandle handle) {
    record_->instance = handle;
}

Module::Module(const char* moduleCode, const char* moduleName) : StartUp(moduleCode, moduleName) {
    gCurrentModule = this;
}

Module::~Module() {
    if (gCurrentModule == this) {
        gCurrentModule = nullptr;
    }
}

void Module::GetModulePath(FileString& path) const {
    path.Assign(platform::ModulePath(GetInstanceHandle()).c_str());
}

bool Module::Init() {
    if (gAutoInits != nullptr) {
        for (AutoInitBase* entry : *gAutoInits) {
            entry->Init();
        }
    }
    return true;
}

bool Module::Exit() {
    // May run again after a refused Init: Teardown leaves both list pointers null, so a second
    // call finds nothing to do.
    Teardown();
    return true;
}

bool Module::DllEntry(InstanceHandle handle, int reason, void*) {
    switch (reason) {
        case kProcessAttach:
            SetInstanceHandle(handle);
            if (gCurrentModule != nullptr && gCurrentModule != this) {
                gCurrentModule->SetInstanceHandle(handle);
            }
            // The entries come first so that an overriding Init can use their instances.
            // Module::Init goes through the same list again, so an entry's Init must tolerate a
            // second call, as AutoInit does by testing its instance for null.
            if (gAutoInits != nullptr) {
                // Index loop: an Init may register further entries.
                for (std::size_t i = 0; i < gAutoInits->size(); ++i) {
                    (*gAutoInits)[i]->Init();
                }
            }
            if (Init()) {
                return true;
            }
            Exit();
            return false;
        case kProcessDetach:
            return Exit();
        case kThreadAttach:
            ThreadAttach();
            return true;
        case kThreadDetach:
            ThreadDetach();
            return true;
        default:
            return true;
    }
}

bool HasStartUp() {
    return gStartUp != nullptr;
}

StartUp* GetStartUp() {
    return gStartUp;
}

Module* GetCurrentModule() {
    return gCurrentModule;
}

const char* GetModuleCode() {
    return gModuleCode;
}

void RegisterAutoInit(AutoInitBase* entry) {
    if (gAutoInits == nullptr) {
        gAutoInits = new std::vector<AutoInitBase*>;
    }
    gAutoInits->push_back(entry);
}

// Teardown deletes the registered pointer, so objects of derived classes must be created with new
// and not deleted elsewhere.
Singleton::Singleton() {
    if (gSingletons == nullptr) {
        gSingletons = new std::vector<Singleton*>;
    }
    gSingletons->push_back(this);
}

void Teardown() {
    if (gAutoInits != nullptr) {
        std::vector<AutoInitBase*>* list = gAutoInits;
        // Auto-init entries end before the singletons, which they can therefore still use. Each
        // entry leaves the list before its Exit runs, and the list stays installed meanwhile, so
        // an entry registered by an Exit is ended in this loop too.
        while (!list->empty()) {
            AutoInitBase* entry = list->back();
            list->pop_back();
            entry->Exit();
            delete entry;
        }
        gAutoInits = nullptr;
        delete list;
    }
    if (gSingletons != nullptr) {
        // A singleton's destructor may create another singleton; those join this list and
        // are destroyed too.
        std::vector<Singleton*>* list = gSingletons;
        while (!list->empty()) {
            Singleton* entry = list->back();
            list->pop_back();
            delete entry;
        }
        gSingletons = nullptr;
        delete list;
    }
}

std::uint32_t MapUiLanguage(std::uint32_t languageId) {
    // The low 10 bits hold the primary language, the bits above them the sublanguage. For example,
    // 0xC04 has primary 4 and sublanguage 3, which becomes 1 and gives 0x404; 0x407 has primary 7
    // and gives 0x807.
    const std::uint32_t primary = languageId & 0x3FF;
    std::uint32_t sub = languageId >> 10;
    if (primary == 4) {
        if (sub == 3 || sub == 5) {
            sub = 1;
        } else if (sub == 4) {
            sub = 2;
        }
        return (sub << 10) | 4;
    }
    return primary | 0x800;
}

std::uint32_t GetUiLanguage() {
    static const std::uint32_t identifier = MapUiLanguage(platform::UserDefaultUiLanguage());
    return identifier;
}

const char* LanguageCodeOf(std::uint32_t identifier) {
    struct Entry {
        std::uint32_t identifier;
        const char* code;
    };
    static constexpr Entry kTable[17] = {
        {0x9, "Us"},  {0x1, "Sa"}, {0x804, "Cn"}, {0x6, "Dk"},   {0x13, "Nl"}, {0xC, "Fr"},
        {0x7, "De"},  {0x8, "Gr"}, {0x10, "It"},  {0xE, "Hu"},   {0x11, "Jp"}, {0x12, "Ko"},
        {0x16, "Br"}, {0xA, "Es"}, {0x1D, "Se"},  {0x404, "Tw"}, {0x19, "Ru"},
    };
    // The Chinese entries carry a sublanguage and match only here, as a whole identifier.
    for (const Entry& entry : kTable) {
        if (entry.identifier == identifier) {
            return entry.code;
        }
    }
    // Other languages match by primary language: 0x807 is not in the table, but 0x807 & 0x3FF is
    // 7, which gives "De".
    for (const Entry& entry : kTable) {
        if (entry.identifier == (identifier & 0x3FF)) {
            return entry.code;
        }
    }
    return nullptr;
}

CriticalSection& GetLibraryCriticalSection() {
    static std::mutex* creation = new std::mutex;  // never destroyed: usable at any time
    // TSingleton::GetInstance takes no lock itself, so this mutex serialises the first creation.
    // Teardown destroys the section, so a reference obtained earlier must not be used afterwards.
    std::lock_guard<std::mutex> guard(*creation);
    return *TSingleton<CriticalSection>::GetInstance();
}

}  // namespace mvb
