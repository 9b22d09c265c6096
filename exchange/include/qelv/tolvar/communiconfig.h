/*
 * Each setting is a pure virtual getter and setter pair on TCommuniConfig, so the exchange reads
 * values through the interface without depending on how they are stored. TCommuniConfigImpl keeps
 * each value in its own member, zero or empty until set. It owns its server records in a vector
 * and its named extension values in a TDataVO. A reader walks the servers by pairing
 * GetServerCount with GetServers over 0 .. count - 1.
 */
#pragma once

// A sub-application's communication settings as they travel between packages: server type,
// time-out, compression, encryption and TLS choices, the server endpoints and free extension
// values. Created and filled by the communication-parameters module; read by the exchange.

#include "qelv/core/object.h"
#include "qelv/core/variant.h"
#include "qelv/tolvar/global.h"

#include <memory>
#include <string>
#include <vector>

namespace qelv {
// A forward declaration is enough for the unique_ptr member m_extend. The class's destructor is
// declared without a body, because destroying a TDataVO needs the complete type.
class TDataVO;
}

namespace qelv::tolvar {

// One server endpoint of the configuration; its port stays 0 and its address and path empty until
// set.
struct TCommuniServer
{
    std::string address;
    int port = 0;
    std::string path;
};

// Derives from TObject, so a configuration can pass between packages as that base type. The
// virtual destructor lets an owner delete TCommuniConfigImpl through this interface.
class TOLVAR_EXPORT TCommuniConfig : public qelv::TObject
{
public:
    ~TCommuniConfig() override;

    virtual std::string GetName() const = 0;
    virtual void SetName(const std::string &v) = 0;
    virtual std::string GetDescribe() const = 0;
    virtual void SetDescribe(const std::string &v) = 0;
    virtual int GetServerType() const = 0;
    virtual void SetServerType(int v) = 0;
    virtual int GetTimeOut() const = 0;
    virtual void SetTimeOut(int v) = 0;
    virtual int GetCommunType() const = 0;
    virtual void SetCommunType(int v) = 0;
    virtual int GetCompressType() const = 0;
    virtual void SetCompressType(int v) = 0;
    virtual std::string GetCompressComponent() const = 0;
    virtual void SetCompressComponent(const std::string &v) = 0;
    virtual int GetCryptType() const = 0;
    virtual void SetCryptType(int v) = 0;
    virtual std::string GetCryptComponent() const = 0;
    virtual void SetCryptComponent(const std::string &v) = 0;
    virtual int GetSSLEnable() const = 0;
    virtual void SetSSLEnable(int v) = 0;
    virtual std::string GetSSLMethod() const = 0;
    virtual void SetSSLMethod(const std::string &v) = 0;
    virtual int GetSSLVerifyPeer() const = 0;
    virtual void SetSSLVerifyPeer(int v) = 0;
    virtual int GetSSLFailIFNOPeerCert() const = 0;
    virtual void SetSSLFailIFNOPeerCert(int v) = 0;
    virtual int GetSSLVerifyClientOnce() const = 0;
    virtual void SetSSLVerifyClientOnce(int v) = 0;
    virtual int GetSSLCertDepth() const = 0;
    virtual void SetSSLCertDepth(int v) = 0;
    // Upper bound for GetServers: valid indexes run from 0 to this count less one.
    virtual int GetServerCount() const = 0;
    // The record at index, or null when index is outside 0 .. count - 1.
    virtual TCommuniServer *GetServers(int index) const = 0;
    // Takes ownership of the record; answers the new count.
    virtual int AddServer(std::unique_ptr<TCommuniServer> server) = 0;
    // Free values keyed by name, read back with GetExtendParam.
    virtual qelv::Variant GetExtendParam(const std::string &name) const = 0;
    virtual void SetExtendParam(const std::string &name, const qelv::Variant &value) = 0;
};

// Plain storage behind the interface: each setter overwrites one member and the matching getter
// returns it.
class TOLVAR_EXPORT TCommuniConfigImpl : public TCommuniConfig
{
public:
    TCommuniConfigImpl();
    ~TCommuniConfigImpl() override;

    std::string GetName() const override { return m_name; }
    void SetName(const std::string &v) override { m_name = v; }
    std::string GetDescribe() const override { return m_describe; }
    void SetDescribe(const std::string &v) override { m_describe = v; }
    int GetServerType() const override { return m_serverType; }
    void SetServerType(int v) override { m_serverType = v; }
    int GetTimeOut() const override { return m_timeOut; }
    void SetTimeOut(int v) override { m_timeOut = v; }
    int GetCommunType() const override { return m_communType; }
    void SetCommunType(int v) override { m_communType = v; }
    int GetCompressType() const override { return m_compressType; }
    void SetCompressType(int v) override { m_compressType = v; }
    std::string GetCompressComponent() const override { return m_compressComponent; }
    void SetCompressComponent(const std::string &v) override { m_compressComponent = v; }
    int GetCryptType() const override { return m_cryptType; }
    void SetCryptType(int v) override { m_cryptType = v; }
    std::string GetCryptComponent() const override { return m_cryptComponent; }
    void SetCryptComponent(const std::string &v) override { m_cryptComponent = v; }
    int GetSSLEnable() const override { return m_sslEnable; }
    void SetSSLEnable(int v) override { m_sslEnable = v; }
    std::string GetSSLMethod() const override { return m_sslMethod; }
    void SetSSLMethod(const std::string &v) override { m_sslMethod = v; }
    int GetSSLVerifyPeer() const override { return m_sslVerifyPeer; }
    void SetSSLVerifyPeer(int v) override { m_sslVerifyPeer = v; }
    int GetSSLFailIFNOPeerCert() const override { return m_sslFailIfNoPeerCert; }
    void SetSSLFailIFNOPeerCert(int v) override { m_sslFailIfNoPeerCert = v; }
    int GetSSLVerifyClientOnce() const override { return m_sslVerifyClientOnce; }
    void SetSSLVerifyClientOnce(int v) override { m_sslVerifyClientOnce = v; }
    int GetSSLCertDepth() const override { return m_sslCertDepth; }
    void SetSSLCertDepth(int v) override { m_sslCertDepth = v; }
    // The vector's size is narrowed to int to fit the interface's count type.
    int GetServerCount() const override { return static_cast<int>(m_servers.size()); }
    TCommuniServer *GetServers(int index) const override;
    // The record moves into m_servers. Pointers handed out earlier by GetServers stay valid when
    // the vector grows, since each record lives in its own heap allocation.
    int AddServer(std::unique_ptr<TCommuniServer> server) override;
    qelv::Variant GetExtendParam(const std::string &name) const override;
    void SetExtendParam(const std::string &name, const qelv::Variant &value) override;

private:
    std::string m_name;
    std::string m_describe;
    // Numeric settings start at 0 and string settings start empty, so an unset value reads as 0 or
    // "".
    int m_serverType = 0;
    int m_timeOut = 0;
    int m_communType = 0;
    int m_compressType = 0;
    std::string m_compressComponent;
    int m_cryptType = 0;
    std::string m_cryptComponent;
    int m_sslEnable = 0;
    std::string m_sslMethod;
    int m_sslVerifyPeer = 0;
    int m_sslFailIfNoPeerCert = 0;
    int m_sslVerifyClientOnce = 0;
    int m_sslCertDepth = 0;
    // Owns every server record. GetServers returns a non-owning pointer that is valid only while
    // this configuration lives.
    std::vector<std::unique_ptr<TCommuniServer>> m_servers;
    // Storage of the extension values named through GetExtendParam and SetExtendParam.
    std::unique_ptr<qelv::TDataVO> m_extend;
};

} // namespace qelv::tolvar
