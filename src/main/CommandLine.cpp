#include "main/CommandLine.h"

#include <cstring>
#include <initializer_list>

namespace {

bool anyArgument(int argc, const char* const* argv, std::initializer_list<const char*> flags)
{
    for (int i = 1; i < argc; ++i) {
        for (const char* flag : flags) {
            if (argv[i] != nullptr && std::strcmp(argv[i], flag) == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

namespace CommandLine {

bool helpRequested(int argc, const char* const* argv)
{
    return anyArgument(argc, argv, {"--help", "-h"});
}

bool versionRequested(int argc, const char* const* argv)
{
    return anyArgument(argc, argv, {"--version"});
}

QString usageText()
{
    return QStringLiteral(
        "用法：voxmere [选项]\n"
        "声笺输入法：按下录音快捷键说话，识别出的文字输入到当前窗口。\n"
        "不带选项时启动声笺输入法；它已在运行时，显示它的主界面。\n"
        "\n"
        "控制正在运行的声笺输入法（可在桌面的快捷键设置中绑定）：\n"
        "  --toggle      相当于按一下录音快捷键：执行一次开始录音，再执行一次结束\n"
        "  --press       相当于按下录音快捷键（按住说话）\n"
        "  --release     相当于松开录音快捷键\n"
        "  --cancel      取消正在进行的录音，相当于按 Esc\n"
        "  --status      输出当前状态：idle、recording 或 processing\n"
        "  --paste-last  再次粘贴上一条文字\n"
        "\n"
        "其他选项：\n"
        "  --background  安静启动（登录时自动启动用）：只在托盘中运行，需要处理时才打开主界面\n"
        "  --test-connection  用保存的设置连接豆包语音识别并送半秒静音，报告结果（不用麦克风，不写历史）；\n"
        "                成功时退出状态 0，失败时 2，原因写在标准错误中\n"
        "  -h, --help    显示本帮助并退出\n"
        "  --version     显示版本并退出\n"
        "\n"
        "控制命令的退出状态：0 已执行；1 声笺输入法没有在运行；2 命令被拒绝或没有回应，原因写在标准错误中。\n");
}

QString versionText()
{
    return QStringLiteral("voxmere " VOXMERE_VERSION "\n");
}

QString refusalText(const QByteArray& reason)
{
    struct Known {
        const char* word;
        const char* text;
    };
    static const Known known[] = {
        {"forbidden", "只接受同一用户的命令。"},
        {"unavailable", "这个命令在当前版本中不可用。"},
        {"starting", "程序仍在启动，请稍后再试。"},
        {"not-configured", "尚未填写豆包 API Key：请在声笺输入法的设置中填写并保存。"},
        {"nothing-to-paste", "没有可再次粘贴的文字。"},
        {"busy", "正在听写，结束后才能再次粘贴上一条。"},
        {"not-delivered", "上一条文字未能粘贴，原因见声笺输入法的提示。"},
    };
    for (const Known& entry : known) {
        if (reason == entry.word) {
            return QString::fromUtf8(entry.text);
        }
    }
    // The protocol keeps any other word to bounded printable ASCII.
    return QString::fromLatin1(reason);
}

} // namespace CommandLine
