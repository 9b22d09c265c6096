#include "qelv/paramstore/paramstore.h"

#include <qelv/core/numfmt.h>

#include <cstdint>
#include <map>

namespace qelv::paramstore {

void SharedText::set(std::string value)
{
    std::lock_guard lock(m_mutex);
    m_value = std::move(value);
}

std::string SharedText::get() const
{
    std::lock_guard lock(m_mutex);
    return m_value;
}

void SharedList::set(std::vector<std::string> items)
{
    std::lock_guard lock(m_mutex);
    m_items = std::move(items);
}

std::vector<std::string> SharedList::get() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

PkiTypeText &PkiTypeText::operator=(std::string value)
{
    long long number = 0;
    if (!num::tryParseInt(value, number) || number < INT32_MIN || number > INT32_MAX)
        number = 0;
    set(std::move(value));
    giPKIType = static_cast<int>(number);
    return *this;
}

SharedText gsCurrentEnterpriseId;
SharedText gsCurrentEnterpriseName;
SharedText gsCurrentEnterpriseSwdjzh;
SharedText gsQYID;
SharedText gsXZQH;
SharedText gsOperatorID;
SharedText gsOperatorName;

SharedText gsAccountantYM;
SharedText gsSDYF;
SharedText gsDQYF;
SharedText gsFirstSBYF;
SharedText gsBLQSYF;
SharedText gsBLZZYF;
std::atomic<int> gsCBBZ{0};
std::atomic<int> giSBLX{0};
SharedList glsSDYF;
std::atomic<bool> gbSFBL{false};

std::atomic<int> giBlock{5000};
std::atomic<int> giPageSize{500};
std::atomic<int> giMaxRec{10000};
std::atomic<std::uint8_t> gdtLocalDBType{0};
SharedText gsCurrentDBType;

SharedText gsAppPath;
SharedText gsSysConfigFile;
SharedText gsBusinModulePath;
SharedText gsCurrentClientType;
SharedText gsAppVersion;
SharedText gsAppUpdateDate;
SharedText gsLocalOSType;

PkiTypeText gsPKIType;
std::atomic<int> giPKIType{0};
std::atomic<std::uint8_t> giMDclrUseExPKI{0};
std::atomic<std::uint8_t> giNetWorkOnlyUseExPKI{0};
std::atomic<std::uint8_t> giNeedGenHZWJ{0};
std::atomic<std::uint8_t> giUseMDclrMode{0};

std::atomic<bool> gbYyyshy{false};
std::atomic<bool> gsHasSYDYCODE{false};
std::atomic<double> gdYzsFykcs{0.0};
std::atomic<double> gdYycyFyfjjcs{0.0};
std::atomic<double> gdYycyFykcbz{0.0};
SharedText gsSWDJZH_Guide;
SharedText gsZGSWJG_Guide;

std::atomic<bool> gbSysInitResult{false};
std::atomic<long> glLastErrorCode{0};
std::atomic<bool> gbNetConnected{false};

std::atomic<int> giPCurrentPos{0};
SharedText gsPCurrentMsg;

std::atomic<TSBBUpdate *> gpSBBUpdate{nullptr};

namespace {

std::mutex &messageMutex()
{
    static std::mutex m;
    return m;
}

std::map<long, std::string> &messages()
{
    // The transport's result codes; other packages add theirs with setErrorMessage.
    static std::map<long, std::string> table = {
        {1003001, "创建请求文件临时工作目录出错！"},
        {1003002, "创建响应文件临时工作目录出错！"},
        {1003003, "通讯类型配置文件Action.ini不存在！"},
        {1003004, "查询数据库取断点续传文件信息时出错！"},
        {1003005, "文件压缩失败！"},
        {1003006, "文件加密操作失败！"},
        {1003007, "通讯连接超时！"},
        {1003008, "网络连接中断！"},
        {1003009, "数据通讯中断！"},
        {1003010, "数据通讯中断！"},
        {1003012, "局端响应信息包格式不合法。"},
        {1003013, "局端反馈信息包数据解压缩失败！"},
        {1003014, "局端反馈信息包数据解密失败！"},
        {1003015, "组织响应数据包时读文件内容出错！"},
    };
    return table;
}

bool &listLoaded()
{
    static bool loaded = true;
    return loaded;
}

} // namespace

bool InitErrorMsgList(std::string &)
{
    std::lock_guard lock(messageMutex());
    listLoaded() = true;
    return true;
}

void FreeErrMsgList()
{
    std::lock_guard lock(messageMutex());
    listLoaded() = false;
}

void setErrorMessage(long code, std::string text)
{
    std::lock_guard lock(messageMutex());
    messages()[code] = std::move(text);
}

std::string GetLastErrMsg(long code, std::string_view params, char sep)
{
    std::string text;
    {
        std::lock_guard lock(messageMutex());
        const auto it = messages().find(code);
        if (!listLoaded() || it == messages().end())
            return "未定义的错误信息，错误代码[" + std::to_string(code) + "]";
        text = it->second;
    }
    std::vector<std::string_view> items;
    if (!params.empty()) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = params.find(sep, start);
            items.push_back(params.substr(start, end == std::string_view::npos
                                                     ? params.size() - start
                                                     : end - start));
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    }
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            if (next < items.size())
                out += items[next];
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace qelv::paramstore
