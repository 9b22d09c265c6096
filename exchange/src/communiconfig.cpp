/*
 * TCommuniConfigImpl keeps its servers in insertion order as owned unique_ptrs, and its free-form
 * extra parameters in a TDataVO made at construction. GetServers hands out a non-owning pointer,
 * or null for an index out of range. AddServer returns the new server count.
 */
#include "qelv/tolvar/communiconfig.h"

#include "qelv/core/datavo.h"

namespace qelv::tolvar {

TCommuniConfig::~TCommuniConfig() = default;

TCommuniConfigImpl::TCommuniConfigImpl()
    : m_extend(std::make_unique<TDataVO>())
{}

TCommuniConfigImpl::~TCommuniConfigImpl()
{
    try {
        while (!m_servers.empty())
            m_servers.erase(m_servers.begin());
    } catch (...) {
    }
}

TCommuniServer *TCommuniConfigImpl::GetServers(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_servers.size()))
        return nullptr;
    return m_servers[static_cast<std::size_t>(index)].get();
}

int TCommuniConfigImpl::AddServer(std::unique_ptr<TCommuniServer> server)
{
    m_servers.push_back(std::move(server));
    return static_cast<int>(m_servers.size());
}

Variant TCommuniConfigImpl::GetExtendParam(const std::string &name) const
{
    return m_extend->getVariantParameter(name);
}

void TCommuniConfigImpl::SetExtendParam(const std::string &name, const Variant &value)
{
    m_extend->setVariantParameter(name, value);
}

} // namespace qelv::tolvar
