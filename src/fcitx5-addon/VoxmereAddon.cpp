#include "VoxmereAddon.h"

#include <dbus_public.h>
#include <fcitx-utils/log.h>
#include <fcitx-utils/utf8.h>
#include <fcitx/addonmanager.h>
#include <fcitx/inputpanel.h>
#include <fcitx/text.h>

namespace voxmere {

namespace {

constexpr const char* invalidTextError = "local.tarvek.Voxmere.InputMethod1.Error.InvalidText";

const char* describe(TextVerdict verdict)
{
    switch (verdict) {
    case TextVerdict::Empty:
        return "empty text";
    case TextVerdict::TooLong:
        return "text longer than 65536 bytes";
    case TextVerdict::InvalidUtf8:
        return "text is not valid UTF-8";
    case TextVerdict::ControlCharacter:
        return "text holds a control character";
    case TextVerdict::Accepted:
        break;
    }
    return "";
}

bool isRefusedControl(uint32_t c)
{
    if (c == '\t' || c == '\n') {
        return false;
    }
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

TextVerdict checkText(const std::string& text)
{
    if (text.empty()) {
        return TextVerdict::Empty;
    }
    if (text.size() > maximumTextBytes) {
        return TextVerdict::TooLong;
    }
    if (!fcitx::utf8::validate(text)) {
        return TextVerdict::InvalidUtf8;
    }
    for (uint32_t c : fcitx::utf8::MakeUTF8CharRange(text)) {
        if (isRefusedControl(c)) {
            return TextVerdict::ControlCharacter;
        }
    }
    return TextVerdict::Accepted;
}

std::string InputMethodBridge::focusedContext()
{
    fcitx::InputContext* context = m_addon.focusedContext();
    return context != nullptr ? VoxmereAddon::contextId(*context) : std::string();
}

std::string InputMethodBridge::recentContext()
{
    fcitx::InputContext* context = m_addon.recentContext();
    return context != nullptr ? VoxmereAddon::contextId(*context) : std::string();
}

std::string InputMethodBridge::focusedProgram()
{
    fcitx::InputContext* context = m_addon.focusedContext();
    return context != nullptr ? context->program().substr(0, 256) : std::string();
}

std::tuple<bool, std::string> InputMethodBridge::commit(const std::string& text, const std::string& expectedContext)
{
    // Whatever happens, the interim text is not left behind.
    m_addon.clearPreedit();
    if (const TextVerdict verdict = checkText(text); verdict != TextVerdict::Accepted) {
        throw fcitx::dbus::MethodCallError(invalidTextError, describe(verdict));
    }
    fcitx::InputContext* context = m_addon.focusedContext();
    if (context == nullptr) {
        return {false, std::string()};
    }
    std::string id = VoxmereAddon::contextId(*context);
    if (!expectedContext.empty() && expectedContext != id) {
        return {false, id};
    }
    context->commitString(text);
    return {true, id};
}

bool InputMethodBridge::setPreedit(const std::string& text, const std::string& expectedContext)
{
    if (text.empty()) {
        m_addon.clearPreedit();
        return true;
    }
    if (const TextVerdict verdict = checkText(text); verdict != TextVerdict::Accepted) {
        throw fcitx::dbus::MethodCallError(invalidTextError, describe(verdict));
    }
    fcitx::InputContext* context = m_addon.focusedContext();
    if (context == nullptr || (!expectedContext.empty() && expectedContext != VoxmereAddon::contextId(*context))) {
        m_addon.clearPreedit();
        return false;
    }
    m_addon.showPreedit(*context, text);
    return true;
}

VoxmereAddon::VoxmereAddon(fcitx::Instance* instance)
    : m_instance(instance)
{
    fcitx::AddonInstance* dbusModule = instance->addonManager().addon("dbus", true);
    fcitx::dbus::Bus* bus = dbusModule != nullptr ? dbusModule->call<fcitx::IDBusModule::bus>() : nullptr;
    if (bus == nullptr || !bus->addObjectVTable(objectPath, interfaceName, m_bridge)) {
        FCITX_ERROR() << "Voxmere: could not offer " << interfaceName << " on the session bus";
    }
    // A pre-edit belongs to the field it was shown in; leaving the field takes it away.
    m_focusInWatch = instance->watchEvent(fcitx::EventType::InputContextFocusIn, fcitx::EventWatcherPhase::Default,
                                          [this](fcitx::Event& event) {
                                              auto& focusIn = static_cast<fcitx::InputContextEvent&>(event);
                                              m_recentContext = focusIn.inputContext()->watch();
                                          });
    m_focusOutWatch = instance->watchEvent(fcitx::EventType::InputContextFocusOut, fcitx::EventWatcherPhase::Default,
                                           [this](fcitx::Event& event) {
                                               auto& focusOut = static_cast<fcitx::InputContextEvent&>(event);
                                               if (focusOut.inputContext() == m_preeditContext.get()) {
                                                   clearPreedit();
                                               }
                                           });
}

VoxmereAddon::~VoxmereAddon()
{
    clearPreedit();
}

fcitx::InputContext* VoxmereAddon::focusedContext() const
{
    fcitx::InputContext* context = m_instance->inputContextManager().lastFocusedInputContext();
    return context != nullptr && context->hasFocus() ? context : nullptr;
}

std::string VoxmereAddon::contextId(const fcitx::InputContext& context)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (uint8_t byte : context.uuid()) {
        id.push_back(digits[byte >> 4]);
        id.push_back(digits[byte & 0xf]);
    }
    return id;
}

void VoxmereAddon::showPreedit(fcitx::InputContext& context, const std::string& text)
{
    if (m_preeditContext.get() != &context) {
        clearPreedit();
    }
    // Interim text is never the user's text: a client that commits its pre-edit when the focus
    // leaves (Qt does) must drop this one instead.
    context.inputPanel().setClientPreedit(
        fcitx::Text(text, fcitx::TextFormatFlags{fcitx::TextFormatFlag::Underline, fcitx::TextFormatFlag::DontCommit}));
    context.updatePreedit();
    m_preeditContext = context.watch();
}

void VoxmereAddon::clearPreedit()
{
    if (fcitx::InputContext* context = m_preeditContext.get()) {
        context->inputPanel().setClientPreedit(fcitx::Text());
        context->updatePreedit();
    }
    m_preeditContext.unwatch();
}

fcitx::AddonInstance* VoxmereAddonFactory::create(fcitx::AddonManager* manager)
{
    return new VoxmereAddon(manager->instance());
}

} // namespace voxmere

FCITX_ADDON_FACTORY(voxmere::VoxmereAddonFactory);
