#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace casting {

// The connection objects an interface object owns from each join to its drop,
// keyed by the library's pointer. Any thread.
template <class LibraryConnection, class Connection>
class ConnectionRegistry {
public:
    void add(LibraryConnection* key, std::shared_ptr<Connection> connection)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections[key] = std::move(connection);
    }
    // Null for a pointer this registry does not hold.
    std::shared_ptr<Connection> take(LibraryConnection* key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_connections.find(key);
        if (found == m_connections.end())
            return nullptr;
        std::shared_ptr<Connection> connection = std::move(found->second);
        m_connections.erase(found);
        return connection;
    }
    // Stops every connection still held and lets them go.
    void stopAll()
    {
        std::map<LibraryConnection*, std::shared_ptr<Connection>> left;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            left.swap(m_connections);
        }
        for (auto& entry : left)
            entry.second->stop();
    }

private:
    std::mutex m_mutex;
    std::map<LibraryConnection*, std::shared_ptr<Connection>> m_connections;
};

} // namespace casting
