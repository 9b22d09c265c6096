// Message texts of the exchange package's codes, in the same list as the transport's.

#include "messagerow.h"

#include "qelv/paramstore/paramstore.h"

namespace qelv::paramstore {

namespace {

// Carries no data; its constructor exists only to copy the table below into the shared message
// list.
struct ExchangeMessages
{
    ExchangeMessages()
    {
        // A static array of aggregates keeps every field a string literal until setErrorMessage
        // converts it into std::string. Codes 1004001 and 1004006 carry identical texts but remain
        // separate entries, because the list is keyed by code alone. Rows 6402001 and 6402003 lie
        // outside the 1004 series, yet they are registered the same way and fall inside a range
        // that paramstore_test.cpp scans.
        static const MessageRow kTexts[] = {
            {1004001, "子应用配置文件ZazErozorav.Ini不存在！",
             "子应用目录中没有配置文件ZazErozorav.Ini，或子应用目录不对。",
             "重新安装子应用，或从备份中恢复ZazErozorav.Ini。"},
            {1004002, "创建业务模块目录出错！", "子应用目录没有写权限，或磁盘空间不足。",
             "检查子应用目录的权限和磁盘空间后重试。"},
            {1004004, "注册通讯组件出错！",
             "通讯组件的库文件不存在或不能载入，或组件注册表不能写入。",
             "重新安装通讯组件，并检查用户配置目录的写权限。"},
            {1004005, "创建通讯组件对象出错！", "通讯组件没有注册，或其库文件已损坏。",
             "重新安装通讯组件后重试。"},
            {1004006, "子应用配置文件ZazErozorav.Ini不存在！",
             "子应用目录中没有配置文件ZazErozorav.Ini，或子应用目录不对。",
             "重新安装子应用，或从备份中恢复ZazErozorav.Ini。"},
            {1004007, "通讯配置中PKI组件名称为空！", "子应用配置文件的PKI设置中没有组件名称。",
             "在通讯参数设置中填写PKI组件名称。"},
            {1004008, "通讯配置中PKI组件类名为空！", "子应用配置文件的PKI设置中没有组件类名。",
             "在通讯参数设置中填写PKI组件类名。"},
            {1004009, "通讯类型配置文件不存在！", "通讯组件目录中没有通讯类型配置文件。",
             "重新安装通讯组件。"},
            {1004010, "通讯配置中局端服务器地址为空！", "通讯配置中没有局端服务器。",
             "在通讯参数设置中填写局端服务器的地址和端口。"},
            {1004011, "读取本地最新公告编号出错！", kDbReason, kDbSolution},
            {1004012, "读取扣缴义务人证书信息出错！", kDbReason, kDbSolution},
            {1004013, "读取本地配置表信息出错！", kDbReason, kDbSolution},
            {1004014, "打开公告信息表出错！", kDbReason, kDbSolution},
            {1004015, "局端反馈信息中没有证书信息！", "局端没有该扣缴义务人的证书登记。",
             "到主管税务机关办理证书登记后重试。"},
            {1004016, "局端反馈的证书用途不是整数！", kBureauReason, kBureauSolution},
            {1004017, "查询本地证书信息出错！", kDbReason, kDbSolution},
            {1004018, "打开证书信息表出错！", kDbReason, kDbSolution},
            {1004020, "局端反馈的扣缴义务人信息不属于当前扣缴义务人！",
             "局端返回的扣缴义务人与本机当前扣缴义务人不同。",
             "核对当前扣缴义务人的纳税人识别号后重新下载。"},
            {1004021, "查询或保存扣缴义务人信息出错！", kDbReason, kDbSolution},
            {1004022, "插入扣缴义务人信息出错！", kDbReason, kDbSolution},
            {1004023, "更新扣缴义务人信息出错！", kDbReason, kDbSolution},
            {1004024, "局端反馈信息的发送方与请求方不一致！", "局端的答复不是对本次请求的答复。",
             "重新操作一次；问题持续时联系局端技术支持。"},
            {1004025, "打开配置表出错！", kDbReason, kDbSolution},
            {1004049, "当前扣缴义务人为空，请先选择扣缴义务人！", "还没有选择扣缴义务人。",
             "先选择扣缴义务人，再进行操作。"},
            {1004059, "局端反馈信息中缺少更新列表文件ywgzfk.xml！", kBureauReason, kBureauSolution},
            {1004060, "恢复申报标志出错！", kDbReason, kDbSolution},
            {1004072, "局端反馈信息中缺少反馈头文件SB_HEAD.xml！", kBureauReason, kBureauSolution},
            {1004073, "局端反馈头文件SB_HEAD.xml内容为空！", kBureauReason, kBureauSolution},
            {1004074, "局端反馈头文件SB_HEAD.xml格式不合法！", kBureauReason, kBureauSolution},
            {1004075, "局端反馈头文件中缺少请求编号QQID！", kBureauReason, kBureauSolution},
            {1004076, "局端反馈头文件中缺少错误代码GGCWDM！", kBureauReason, kBureauSolution},
            {1004077, "局端反馈信息格式不合法，缺少错误信息或更新列表！", kBureauReason,
             kBureauSolution},
            {6402001, "加密数据包出错！", "加密密钥不可用，或申报文件不能读取。",
             "检查通讯配置中的加密设置后重新打包。"},
            {6402003, "压缩数据包出错！", "申报文件不能读取，或临时目录空间不足。",
             "检查临时目录的空间和权限后重新打包。"},
        };
        // The structured binding takes the members of MessageRow in declaration order. Because
        // reason and solution share a type, reordering those members would still compile but would
        // swap the cause and the remedy.
        for (const auto &[code, text, reason, solution] : kTexts)
            setErrorMessage(code, text, reason, solution);
    }
};

// Built during static initialization. The order of registration relative to the other tables is
// unspecified, so a code defined in two tables would keep whichever text was set last.
const ExchangeMessages registerExchangeMessages;

} // namespace

} // namespace qelv::paramstore
