// Message texts of the exchange package's codes, in the same list as the transport's.

#include "qelv/paramstore/paramstore.h"

namespace qelv::paramstore {

namespace {

struct ExchangeMessages
{
    ExchangeMessages()
    {
        static const std::pair<long, const char *> kTexts[] = {
            {1004001, "子应用配置文件ZazErozorav.Ini不存在！"},
            {1004002, "创建业务模块目录出错！"},
            {1004004, "注册通讯组件出错！"},
            {1004005, "创建通讯组件对象出错！"},
            {1004006, "子应用配置文件ZazErozorav.Ini不存在！"},
            {1004007, "通讯配置中PKI组件名称为空！"},
            {1004008, "通讯配置中PKI组件类名为空！"},
            {1004009, "通讯类型配置文件不存在！"},
            {1004010, "通讯配置中局端服务器地址为空！"},
            {1004011, "读取本地最新公告编号出错！"},
            {1004012, "读取扣缴义务人证书信息出错！"},
            {1004013, "读取本地配置表信息出错！"},
            {1004014, "打开公告信息表出错！"},
            {1004015, "局端反馈信息中没有证书信息！"},
            {1004016, "局端反馈的证书用途不是整数！"},
            {1004017, "查询本地证书信息出错！"},
            {1004018, "打开证书信息表出错！"},
            {1004020, "局端反馈的扣缴义务人信息不属于当前扣缴义务人！"},
            {1004021, "查询或保存扣缴义务人信息出错！"},
            {1004022, "插入扣缴义务人信息出错！"},
            {1004023, "更新扣缴义务人信息出错！"},
            {1004024, "局端反馈信息的发送方与请求方不一致！"},
            {1004025, "打开配置表出错！"},
            {1004049, "当前扣缴义务人为空，请先选择扣缴义务人！"},
            {1004059, "局端反馈信息中缺少更新列表文件ywgzfk.xml！"},
            {1004060, "恢复申报标志出错！"},
            {1004072, "局端反馈信息中缺少反馈头文件SB_HEAD.xml！"},
            {1004073, "局端反馈头文件SB_HEAD.xml内容为空！"},
            {1004074, "局端反馈头文件SB_HEAD.xml格式不合法！"},
            {1004075, "局端反馈头文件中缺少请求编号QQID！"},
            {1004076, "局端反馈头文件中缺少错误代码GGCWDM！"},
            {1004077, "局端反馈信息格式不合法，缺少错误信息或更新列表！"},
            {6402001, "加密数据包出错！"},
            {6402003, "压缩数据包出错！"},
        };
        for (const auto &[code, text] : kTexts)
            setErrorMessage(code, text);
    }
};

const ExchangeMessages registerExchangeMessages;

} // namespace

} // namespace qelv::paramstore
