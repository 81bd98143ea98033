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
    // Holds `connection` from its join to its drop; returns the library's pointer.
    LibraryConnection* hold(std::shared_ptr<Connection> connection)
    {
        LibraryConnection* key = connection.get();
        add(key, std::move(connection));
        return key;
    }
    // The drop: the connection leaves, stops and is released. `describe`
    // reads what the drop's relay needs and returns the relay, which gets the
    // weak pointer once nothing here holds the connection: a Client using it
    // right now keeps it alive until it lets go. False for a pointer not held.
    template <class Describe>
    bool drop(LibraryConnection* key, Describe describe)
    {
        std::shared_ptr<Connection> dropped = take(key);
        if (!dropped)
            return false;
        auto relay = describe(*dropped);
        dropped->stop();
        dropped->releaseConnection();
        const std::weak_ptr<Connection> ref(dropped);
        dropped.reset();
        relay(ref);
        return true;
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
