#pragma once

#include <fcitx-utils/dbus/objectvtable.h>
#include <fcitx-utils/handlertable.h>
#include <fcitx-utils/trackableobject.h>
#include <fcitx/addonfactory.h>
#include <fcitx/addoninstance.h>
#include <fcitx/event.h>
#include <fcitx/inputcontext.h>
#include <fcitx/instance.h>
#include <memory>
#include <string>
#include <tuple>

// Lets Voxmere put dictated text into the focused field the way typed text arrives: a commit into
// the most recent focused input context, and an underlined pre-edit for the interim transcript.
// It sits beside whatever engine is active, so the user never switches input methods to dictate.
// It lives on fcitx5's own session-bus connection; the session bus admits only its user.
namespace voxmere {

// Why a text is refused; Accepted when it may be committed. Pre-edit may also be empty (a clear).
enum class TextVerdict { Accepted, Empty, TooLong, InvalidUtf8, ControlCharacter };

inline constexpr std::size_t maximumTextBytes = 64 * 1024;

TextVerdict checkText(const std::string& text);

class VoxmereAddon;

class InputMethodBridge : public fcitx::dbus::ObjectVTable<InputMethodBridge> {
public:
    explicit InputMethodBridge(VoxmereAddon& addon)
        : m_addon(addon)
    {
    }

    // The focused context's id, or "" when no input context has focus.
    std::string focusedContext();
    // The context that had the focus last, focused now or not; "" when there is none. A global
    // hotkey's key grab takes the focus from the field for as long as the key is down.
    std::string recentContext();
    // The program the focused context belongs to, as its client names itself; "" for none.
    std::string focusedProgram();
    // Commits into the focused context when it has the expected id ("" accepts any). Answers
    // whether it committed and the id of the context that has focus now ("" for none).
    std::tuple<bool, std::string> commit(const std::string& text, const std::string& expectedContext);
    // Shows text as pre-edit in the focused context with the expected id; "" clears it.
    bool setPreedit(const std::string& text, const std::string& expectedContext);

private:
    VoxmereAddon& m_addon;

    FCITX_OBJECT_VTABLE_METHOD(focusedContext, "FocusedContext", "", "s");
    FCITX_OBJECT_VTABLE_METHOD(recentContext, "RecentContext", "", "s");
    FCITX_OBJECT_VTABLE_METHOD(focusedProgram, "FocusedProgram", "", "s");
    FCITX_OBJECT_VTABLE_METHOD(commit, "Commit", "ss", "bs");
    FCITX_OBJECT_VTABLE_METHOD(setPreedit, "SetPreedit", "ss", "b");
};

class VoxmereAddon : public fcitx::AddonInstance {
public:
    static constexpr const char* objectPath = "/local/tarvek/Voxmere/InputMethod";
    static constexpr const char* interfaceName = "local.tarvek.Voxmere.InputMethod1";

    explicit VoxmereAddon(fcitx::Instance* instance);
    ~VoxmereAddon() override;

    fcitx::InputContext* focusedContext() const;
    fcitx::InputContext* recentContext() const { return m_recentContext.get(); }
    static std::string contextId(const fcitx::InputContext& context);
    void showPreedit(fcitx::InputContext& context, const std::string& text);
    void clearPreedit();

private:
    fcitx::Instance* m_instance;
    InputMethodBridge m_bridge{*this};
    // The context that shows our pre-edit, so it is cleared there even after the focus moved on.
    fcitx::TrackableObjectReference<fcitx::InputContext> m_preeditContext;
    fcitx::TrackableObjectReference<fcitx::InputContext> m_recentContext;
    std::unique_ptr<fcitx::HandlerTableEntry<fcitx::EventHandler>> m_focusOutWatch;
    std::unique_ptr<fcitx::HandlerTableEntry<fcitx::EventHandler>> m_focusInWatch;
};

class VoxmereAddonFactory : public fcitx::AddonFactory {
public:
    fcitx::AddonInstance* create(fcitx::AddonManager* manager) override;
};

} // namespace voxmere
