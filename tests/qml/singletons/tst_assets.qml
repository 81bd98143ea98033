import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

// Avatars over real sessions of the real meeting, and file-size texts.
TestCase {
    name: "Assets"

    function avatar(n) {
        return Assets.folder + "avatar-med-" + n + ".svg"
    }

    // Each run of this file has its own singletons, so the map starts empty.
    function test_avatars() {
        // A teacher asking first takes none of the six.
        fixture.addSession("teacher-first", 3)
        compare(Assets.getAvatarForId("teacher-first"), Assets.iconAvatarTeacherDefault)
        var clients = ["client-a", "client-b", "client-c", "client-d", "client-e", "client-f"]
        for (var i = 0; i < clients.length; ++i)
            compare(Assets.getAvatarForId(clients[i]), avatar(i + 1), clients[i])
        compare(Assets.getAvatarForId("client-c"), avatar(3), "the same id twice")

        ignoreWarning("getAvatarForId :: maximun avatars ids reached")
        compare(Assets.getAvatarForId("client-g"), "")

        // Teachers in any state take no slot, even with the six in use.
        var statuses = [1, 2, 3]
        for (var s = 0; s < statuses.length; ++s) {
            var teacher = "teacher-" + statuses[s]
            fixture.addSession(teacher, statuses[s])
            compare(Assets.getAvatarForId(teacher), Assets.iconAvatarTeacherDefault, teacher)
        }
        // A session that is no teacher counts as an attendee.
        fixture.addSession("attendee-session", 0)
        ignoreWarning("getAvatarForId :: maximun avatars ids reached")
        compare(Assets.getAvatarForId("attendee-session"), "")

        compare(Assets.getAvatarForId("admin-receiver"), Assets.receiverIcon)
        compare(Assets.receiverIcon, avatar(1))

        Assets.removeAvatarForId("client-b")
        compare(Assets.getAvatarForId("client-g"), avatar(2), "the freed avatar")
        ignoreWarning("getAvatarForId :: maximun avatars ids reached")
        compare(Assets.getAvatarForId("client-h"), "")
    }

    // Client ids come from remote clients; names of Object members are ids too.
    function test_ids_named_like_object_members_data() {
        return ["hasOwnProperty", "__proto__", "constructor", "toString", "valueOf"].map(function(id) {
            return {tag: id, id: id}
        })
    }

    function test_ids_named_like_object_members(data) {
        // Start from an empty map, whatever the tests before left in it.
        Object.keys(Assets.avatarMap).forEach(Assets.removeAvatarForId)
        compare(Assets.getAvatarForId(data.id), avatar(1))
        compare(Assets.getAvatarForId("plain-client"), avatar(2), "another client after it")
        compare(Assets.getAvatarForId(data.id), avatar(1), "the same id twice")
        Assets.removeAvatarForId(data.id)
        compare(Assets.getAvatarForId("next-client"), avatar(1), "its avatar freed")
        Assets.removeAvatarForId("plain-client")
        Assets.removeAvatarForId("next-client")
    }

    function test_falsy_ids_data() {
        return [{tag: "empty", id: ""}, {tag: "null", id: null}, {tag: "undefined", id: undefined}, {tag: "0", id: 0}]
    }

    function test_falsy_ids(data) {
        ignoreWarning("getAvatarForId :: not valid id - falsy id")
        compare(Assets.getAvatarForId(data.id), "")
        ignoreWarning("removeAvatarForId: id invalid")
        Assets.removeAvatarForId(data.id)
    }

    function test_file_sizes_data() {
        return [{tag: "0", bytes: 0, text: "0.1 KB"},
                {tag: "1023", bytes: 1023, text: "1.0 KB"},
                {tag: "1024", bytes: 1024, text: "1.0 KB"},
                {tag: "1048576", bytes: 1048576, text: "1024.0 KB"},
                {tag: "1048577", bytes: 1048577, text: "1.0 MB"},
                {tag: "10^12", bytes: 1e12, text: "931.3 GB"}]
    }

    function test_file_sizes(data) {
        compare(Assets.humanFileSize(data.bytes), data.text)
    }
}
