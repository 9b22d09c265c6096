// Message texts of the transport's result codes.

#include "messagerow.h"

#include "qelv/paramstore/paramstore.h"

namespace qelv::paramstore {

namespace {

// A single instance exists only so that its constructor registers the transport's result texts.
struct TransportMessages
{
    TransportMessages()
    {
        // Codes 1003009 and 1003010 share identical texts, so both report the same message. Rows
        // whose cause is kDbReason or kBureauReason give only the shared generic cause and remedy.
        static const MessageRow kTexts[] = {
            {1003001, "创建请求文件临时工作目录出错！",
             "发送目录不存在或没有写权限，或磁盘空间不足。",
             "检查子应用发送目录的权限和磁盘空间后重试。"},
            {1003002, "创建响应文件临时工作目录出错！",
             "接收目录不存在或没有写权限，或磁盘空间不足。",
             "检查子应用接收目录的权限和磁盘空间后重试。"},
            {1003003, "通讯类型配置文件Action.ini不存在！",
             "通讯组件目录中没有Action.ini，或配置的路径不对。",
             "重新安装通讯组件，或在通讯配置中改正Action.ini的路径。"},
            {1003004, "查询数据库取断点续传文件信息时出错！", kDbReason, kDbSolution},
            {1003005, "文件压缩失败！", "请求文件不能读取，或临时目录空间不足。",
             "检查临时目录的空间和权限后重试。"},
            {1003006, "文件加密操作失败！", "加密密钥不可用，或请求文件不能读取。",
             "检查通讯配置中的加密设置后重试。"},
            {1003007, "通讯连接超时！", "网络不通，局端服务器没有应答，或代理服务器设置有误。",
             "检查网络连接和代理服务器设置，稍后重试。"},
            {1003008, "网络连接中断！", "发送过程中网络连接断开。", "检查网络连接后重新发送。"},
            {1003009, "数据通讯中断！", "局端服务器中止了数据传输，或答复了错误状态。",
             "稍后重试；问题持续时联系局端技术支持。"},
            {1003010, "数据通讯中断！", "局端服务器中止了数据传输，或答复了错误状态。",
             "稍后重试；问题持续时联系局端技术支持。"},
            {1003012, "局端响应信息包格式不合法。", kBureauReason, kBureauSolution},
            {1003013, "局端反馈信息包数据解压缩失败！", "响应包在传输中损坏或不完整。",
             "重新获取反馈信息。"},
            {1003014, "局端反馈信息包数据解密失败！",
             "响应包的加密密钥与本机不一致，或响应包已损坏。",
             "检查通讯配置中的加密设置后重新获取。"},
            {1003015, "组织响应数据包时读文件内容出错！", "接收目录中的反馈文件不能读取。",
             "检查接收目录的权限和磁盘空间后重试。"},
        };
        // setErrorMessage takes each field by value as std::string, so every row's literals are
        // copied into the list.
        for (const auto &[code, text, reason, solution] : kTexts)
            setErrorMessage(code, text, reason, solution);
    }
};

// Namespace-scope constant; initializing it is the whole effect of this file.
const TransportMessages registerTransportMessages;

} // namespace

} // namespace qelv::paramstore
