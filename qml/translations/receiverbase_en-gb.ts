<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="en_GB">
<context>
    <name>Strings</name>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>MENU</source>
        <translation>MENU</translation>
    </message>
    <message>
        <source>Cursor</source>
        <translation>Cursor</translation>
    </message>
    <message>
        <source>Pen</source>
        <translation>Pen</translation>
    </message>
    <message>
        <source>Eraser</source>
        <translation>Eraser</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>Windowed</translation>
    </message>
    <message>
        <source>Screen mode</source>
        <translation>Screen mode</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Mic</source>
        <translation>Mic</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>Shared items</source>
        <translation>Shared items</translation>
    </message>
    <message>
        <source>Whiteboard</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Session ID</source>
        <translation>Session ID</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>Power</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Creating a new session…</source>
        <translation>Creating a new session…</translation>
    </message>
    <message>
        <source>Install update</source>
        <translation>Install update</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Not now</translation>
    </message>
    <message>
        <source>If you do nothing, a session will start automatically in %1 seconds.</source>
        <translation>If you do nothing, a session will start automatically in %1 seconds.</translation>
    </message>
    <message>
        <source>A %1 software update is required.</source>
        <translation>A %1 software update is required.</translation>
    </message>
    <message>
        <source>A new version of %1 is available.</source>
        <translation>A new version of %1 is available.</translation>
    </message>
    <message>
        <source>%1 %2 (%3 %4) is now available - you have %5 (%3 %4). In order to continue, you must update this device. This should only take a few moments.</source>
        <translation>%1 %2 (%3 %4) is now available - you have %5 (%3 %4). In order to continue, you must update this device. This should only take a few moments.</translation>
    </message>
    <message>
        <source>%1 %2 (%3 %4) is now available - you have %5 (%3 %4). We recommend that you update this device.</source>
        <translation>%1 %2 (%3 %4) is now available - you have %5 (%3 %4). We recommend that you update this device.</translation>
    </message>
    <message>
        <source>New session</source>
        <translation>New session</translation>
    </message>
    <message>
        <source>Shut down</source>
        <translation>Shut down</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>Version %1 (%2 %3) is now available:</source>
        <translation>Version %1 (%2 %3) is now available:</translation>
    </message>
    <message>
        <source>Closing %1...</source>
        <translation>Closing %1...</translation>
    </message>
    <message>
        <source>%1 has joined this session</source>
        <translation>%1 has joined this session</translation>
    </message>
    <message>
        <source>%1 has been disconnected from this session</source>
        <translation>%1 has been disconnected from this session</translation>
    </message>
    <message>
        <source>Downloading update…</source>
        <translation>Downloading update…</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message>
        <source>There’s been a problem</source>
        <translation>There’s been a problem</translation>
    </message>
    <message>
        <source>Sorry, we&apos;re having temporary server issues, so a new session could not be started.</source>
        <translation>Sorry, we&apos;re having temporary server issues, so a new session could not be started.</translation>
    </message>
    <message>
        <source>Please try again shortly, and let us know if the problem persists.</source>
        <translation>Please try again shortly, and let us know if the problem persists.</translation>
    </message>
    <message>
        <source>This will end your session and all attendees will be disconnected.</source>
        <translation>This will end your session and all attendees will be disconnected.</translation>
    </message>
    <message>
        <source>Are you sure you want to exit %1 now?</source>
        <translation>Are you sure you want to exit %1 now?</translation>
    </message>
    <message>
        <source>Error getting Session ID</source>
        <translation>Error getting Session ID</translation>
    </message>
    <message>
        <source>Something went wrong on %1. Please try to create a new session.&lt;br&gt;Error message: %2</source>
        <translation>Something went wrong on %1. Please try to create a new session.&lt;br&gt;Error message: %2</translation>
    </message>
    <message>
        <source>Would you like to start a new session?</source>
        <translation>Would you like to start a new session?</translation>
    </message>
    <message>
        <source>Are you sure you want to shut down this device now?</source>
        <translation>Are you sure you want to shut down this device now?</translation>
    </message>
    <message>
        <source>Are you sure you want to restart this device now?</source>
        <translation>Are you sure you want to restart this device now?</translation>
    </message>
    <message>
        <source>Are you sure you want to update this device now?</source>
        <translation>Are you sure you want to update this device now?</translation>
    </message>
    <message>
        <source>It won&apos;t be possible to start a new session until the update has been completed.</source>
        <translation>It won&apos;t be possible to start a new session until the update has been completed.</translation>
    </message>
    <message>
        <source>Are you sure you want to clear all annotations?</source>
        <translation>Are you sure you want to clear all annotations?</translation>
    </message>
    <message>
        <source>This cannot be undone, all annotations will be removed from all attendees.</source>
        <translation>This cannot be undone, all annotations will be removed from all attendees.</translation>
    </message>
    <message>
        <source>PIN does not match</source>
        <translation>PIN does not match</translation>
    </message>
    <message>
        <source>Incorrect PIN, please try again</source>
        <translation>Incorrect PIN, please try again</translation>
    </message>
    <message>
        <source>An error occurred while setting new PIN, please try again</source>
        <translation>An error occurred while setting new PIN, please try again</translation>
    </message>
    <message>
        <source>Could not add file</source>
        <translation>Could not add file</translation>
    </message>
    <message>
        <source>It has not been possible to add your file. Please rename your file before adding it again.</source>
        <translation>It has not been possible to add your file. Please rename your file before adding it again.</translation>
    </message>
    <message>
        <source>New session required</source>
        <translation>New session required</translation>
    </message>
    <message>
        <source>There has been an issue with a connected attendee device. A new session must be started, please reconnect using the new session ID.</source>
        <translation>There has been an issue with a connected attendee device. A new session must be started, please reconnect using the new session ID.</translation>
    </message>
    <message>
        <source>Start new session</source>
        <translation>Start new session</translation>
    </message>
    <message>
        <source>New session must be started</source>
        <translation>New session must be started</translation>
    </message>
    <message>
        <source>To save these changes a new session will be started. Please be aware, all attendees will be removed from the current session.</source>
        <translation>To save these changes a new session will be started. Please be aware, all attendees will be removed from the current session.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Session Management</source>
        <translation>Session Management</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Audio &amp; Video</source>
        <translation>Audio &amp; Video</translation>
    </message>
    <message>
        <source>Network &amp; Connections</source>
        <translation>Network &amp; Connections</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Security</translation>
    </message>
    <message>
        <source>Re-lock to prevent changes.</source>
        <translation>Re-lock to prevent changes.</translation>
    </message>
    <message>
        <source>Unlock to make changes.</source>
        <translation>Unlock to make changes.</translation>
    </message>
    <message>
        <source>Room Name:</source>
        <translation>Room Name:</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Device Info</source>
        <translation>Device Info</translation>
    </message>
    <message>
        <source>Software version:</source>
        <translation>Software version:</translation>
    </message>
    <message>
        <source>IP address:</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>Naming your device</source>
        <translation>Naming your device</translation>
    </message>
    <message>
        <source>The device name should be the name of the room where this device will be.</source>
        <translation>The device name should be the name of the room where this device will be.</translation>
    </message>
    <message>
        <source>Connect via proxy</source>
        <translation>Connect via proxy</translation>
    </message>
    <message>
        <source>Session audio</source>
        <translation>Session audio</translation>
    </message>
    <message>
        <source>Select the output for sound being played in the session.</source>
        <translation>Select the output for sound being played in the session.</translation>
    </message>
    <message>
        <source>Speakers</source>
        <translation>Speakers</translation>
    </message>
    <message>
        <source>VoIP</source>
        <translation>VoIP</translation>
    </message>
    <message>
        <source>Local connections only</source>
        <translation>Local connections only</translation>
    </message>
    <message>
        <source>Require Pin to connect</source>
        <translation>Require Pin to connect</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>Lock settings</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Disabled</translation>
    </message>
    <message>
        <source>Enable locking</source>
        <translation>Enable locking</translation>
    </message>
    <message>
        <source>Disable locking</source>
        <translation>Disable locking</translation>
    </message>
    <message>
        <source>Local sessions</source>
        <translation>Local sessions</translation>
    </message>
    <message>
        <source>A 10-digit Session ID will be generated for local sessions.</source>
        <translation>A 10-digit Session ID will be generated for local sessions.</translation>
    </message>
    <message>
        <source>Restricting access</source>
        <translation>Restricting access</translation>
    </message>
    <message>
        <source>The settings on this device can be locked in order to prevent unwanted changes.</source>
        <translation>The settings on this device can be locked in order to prevent unwanted changes.</translation>
    </message>
    <message>
        <source>If enabled, you will be prompted to enter and confirm a 4-digit lock code. This code will then be required to access the settings on this device.</source>
        <translation>If enabled, you will be prompted to enter and confirm a 4-digit lock code. This code will then be required to access the settings on this device.</translation>
    </message>
    <message>
        <source>Choose a PIN</source>
        <translation>Choose a PIN</translation>
    </message>
    <message>
        <source>Confirm your PIN</source>
        <translation>Confirm your PIN</translation>
    </message>
    <message>
        <source>Unlock settings</source>
        <translation>Unlock settings</translation>
    </message>
    <message>
        <source>Step 1 of 2</source>
        <translation>Step 1 of 2</translation>
    </message>
    <message>
        <source>Step 2 of 2</source>
        <translation>Step 2 of 2</translation>
    </message>
    <message>
        <source>Select a 4-digit PIN, which will be used to lock settings.</source>
        <translation>Select a 4-digit PIN, which will be used to lock settings.</translation>
    </message>
    <message>
        <source>Please re-enter your 4-digit PIN.</source>
        <translation>Please re-enter your 4-digit PIN.</translation>
    </message>
    <message>
        <source>Enter your 4-digit PIN to unlock settings.</source>
        <translation>Enter your 4-digit PIN to unlock settings.</translation>
    </message>
    <message>
        <source>On</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>AirPlay receiver</source>
        <translation>AirPlay receiver</translation>
    </message>
    <message>
        <source>Google Cast receiver</source>
        <translation>Google Cast receiver</translation>
    </message>
    <message>
        <source>Miracast receiver</source>
        <translation>Miracast receiver</translation>
    </message>
    <message>
        <source>Cloud Connections</source>
        <translation>Cloud Connections</translation>
    </message>
    <message>
        <source>Sharing via AirPlay</source>
        <translation>Sharing via AirPlay</translation>
    </message>
    <message>
        <source>With the AirPlay receiver turned on, participants can use AirPlay to mirror the screen of their iPhone, iPad, or Mac to your session.</source>
        <translation>With the AirPlay receiver turned on, participants can use AirPlay to mirror the screen of their iPhone, iPad, or Mac to your session.</translation>
    </message>
    <message>
        <source>Connect to:</source>
        <translation>Connect to:</translation>
    </message>
    <message>
        <source>Sharing via Google Cast</source>
        <translation>Sharing via Google Cast</translation>
    </message>
    <message>
        <source>With the Google Cast receiver turned on, participants can cast directly from Google Chrome and supported apps to your session.</source>
        <translation>With the Google Cast receiver turned on, participants can cast directly from Google Chrome and supported apps to your session.</translation>
    </message>
    <message>
        <source>Sharing via Miracast</source>
        <translation>Sharing via Miracast</translation>
    </message>
    <message>
        <source>With the Miracast receiver turned on, participants can use Miracast on their Windows device to share their screen to your session.</source>
        <translation>With the Miracast receiver turned on, participants can use Miracast on their Windows device to share their screen to your session.</translation>
    </message>
    <message>
        <source>Note - Only one participant can connect via Miracast at a time.</source>
        <translation>Note - Only one participant can connect via Miracast at a time.</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Username</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>If proxy requires a password:</source>
        <translation>If proxy requires a password:</translation>
    </message>
    <message>
        <source>Script URL</source>
        <translation>Script URL</translation>
    </message>
    <message>
        <source>Host address</source>
        <translation>Host address</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Proxy type</source>
        <translation>Proxy type</translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation>HTTP</translation>
    </message>
    <message>
        <source>SOCKS5</source>
        <translation>SOCKS5</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>No proxy</translation>
    </message>
    <message>
        <source>Auto detect settings</source>
        <translation>Auto detect settings</translation>
    </message>
    <message>
        <source>Use auto configuration script</source>
        <translation>Use auto configuration script</translation>
    </message>
    <message>
        <source>Setup proxy manually</source>
        <translation>Setup proxy manually</translation>
    </message>
    <message>
        <source>Ethernet</source>
        <translation>Ethernet</translation>
    </message>
    <message>
        <source>Wi-Fi</source>
        <translation>Wi-Fi</translation>
    </message>
    <message>
        <source>Netjoiner</source>
        <translation>Netjoiner</translation>
    </message>
    <message>
        <source>Open the Netjoiner application to configure network settings.</source>
        <translation>Open the Netjoiner application to configure network settings.</translation>
    </message>
    <message>
        <source>Open Netjoiner application</source>
        <translation>Open Netjoiner application</translation>
    </message>
    <message>
        <source>Change language (%1)</source>
        <translation>Change language (%1)</translation>
    </message>
    <message>
        <source>The application language will be set to %1. Please apply to confirm this change.</source>
        <translation>The application language will be set to %1. Please apply to confirm this change.</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Language selection</source>
        <translation>Language selection</translation>
    </message>
    <message>
        <source>Connect your device:</source>
        <translation>Connect your device:</translation>
    </message>
    <message>
        <source>Cast your screen</source>
        <translation>Cast your screen</translation>
    </message>
    <message>
        <source>Share your screen</source>
        <translation>Share your screen</translation>
    </message>
    <message>
        <source>Open your Pellow Vizedir App or get connected at:</source>
        <translation>Open your Pellow Vizedir App or get connected at:</translation>
    </message>
    <message>
        <source>Open your app or go to &lt;br&gt;&lt;b&gt;%1&lt;/b&gt; and enter...</source>
        <translation>Open your app or go to &lt;br&gt;&lt;b&gt;%1&lt;/b&gt; and enter...</translation>
    </message>
    <message>
        <source>Open your app or download at... &lt;br&gt;&lt;b&gt;%1&lt;/b&gt;</source>
        <translation>Open your app or download at... &lt;br&gt;&lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;Miracast&lt;/b&gt;</source>
        <translation>You can also share via &lt;b&gt;Miracast&lt;/b&gt;</translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;Google Cast&lt;/b&gt;</source>
        <translation>You can also share via &lt;b&gt;Google Cast&lt;/b&gt;</translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;Google Cast or Miracast&lt;/b&gt;</source>
        <translation>You can also share via &lt;b&gt;Google Cast or Miracast&lt;/b&gt;</translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;AirPlay&lt;/b&gt;</source>
        <translation>You can also share via &lt;b&gt;AirPlay&lt;/b&gt;</translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;AirPlay or Miracast&lt;/b&gt;</source>
        <translation>You can also share via &lt;b&gt;AirPlay or Miracast&lt;/b&gt;</translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;AirPlay or Google Cast&lt;/b&gt;</source>
        <translation>You can also share via &lt;b&gt;AirPlay or Google Cast&lt;/b&gt;</translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;AirPlay, Google Cast or Miracast&lt;/b&gt;</source>
        <translation>You can also share via &lt;b&gt;AirPlay, Google Cast or Miracast&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Waiting for attendees</source>
        <translation>Waiting for attendees</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>Disconnecting</source>
        <translation>Disconnecting</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Waiting on %1</source>
        <translation>Waiting on %1</translation>
    </message>
    <message>
        <source>Waiting on the attendee to share their screen</source>
        <translation>Waiting on the attendee to share their screen</translation>
    </message>
    <message>
        <source>Invite to present</source>
        <translation>Invite to present</translation>
    </message>
    <message>
        <source>Set as Teacher</source>
        <translation>Set as Teacher</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Are you sure you want to remove this attendee?</source>
        <translation>Are you sure you want to remove this attendee?</translation>
    </message>
    <message>
        <source>This cannot be undone and the attendee will be removed immediately.</source>
        <translation>This cannot be undone and the attendee will be removed immediately.</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Confirm as Teacher</source>
        <translation>Confirm as Teacher</translation>
    </message>
    <message>
        <source>An attendee (%1) has connected to this session as a Teacher. Please confirm this connection to enable Teacher controls on their device.</source>
        <translation>An attendee (%1) has connected to this session as a Teacher. Please confirm this connection to enable Teacher controls on their device.</translation>
    </message>
    <message>
        <source>Please note, this will switch teacher controls to this Teacher.</source>
        <translation>Please note, this will switch teacher controls to this Teacher.</translation>
    </message>
    <message>
        <source>Video playlist</source>
        <translation>Video playlist</translation>
    </message>
    <message>
        <source>No videos have been added</source>
        <translation>No videos have been added</translation>
    </message>
    <message>
        <source>Upload your videos to this session for faster, better quality presenting.</source>
        <translation>Upload your videos to this session for faster, better quality presenting.</translation>
    </message>
    <message>
        <source>+ Add video</source>
        <translation>+ Add video</translation>
    </message>
    <message>
        <source>Please note, this Video playlist will be deleted when your session ends.</source>
        <translation>Please note, this Video playlist will be deleted when your session ends.</translation>
    </message>
    <message>
        <source>Play video</source>
        <translation>Play video</translation>
    </message>
    <message>
        <source>YouTube</source>
        <translation>YouTube</translation>
    </message>
    <message>
        <source>Vimeo</source>
        <translation>Vimeo</translation>
    </message>
    <message>
        <source>Choose a file</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>Video playing</source>
        <translation>Video playing</translation>
    </message>
    <message>
        <source>Are you sure you want to remove this %1 from video playlist?</source>
        <translation>Are you sure you want to remove this %1 from video playlist?</translation>
    </message>
    <message>
        <source>link</source>
        <translation>link</translation>
    </message>
    <message>
        <source>video</source>
        <translation>video</translation>
    </message>
    <message>
        <source>file</source>
        <translation>file</translation>
    </message>
    <message>
        <source>This cannot be undone and will be removed from the shared items of all connected attendees.</source>
        <translation>This cannot be undone and will be removed from the shared items of all connected attendees.</translation>
    </message>
    <message>
        <source>Please note, all shared items will be removed when your session ends.</source>
        <translation>Please note, all shared items will be removed when your session ends.</translation>
    </message>
    <message>
        <source>Nothing has been shared yet</source>
        <translation>Nothing has been shared yet</translation>
    </message>
    <message>
        <source>Be the first to upload something…</source>
        <translation>Be the first to upload something…</translation>
    </message>
    <message>
        <source>+ Add item</source>
        <translation>+ Add item</translation>
    </message>
    <message>
        <source>or</source>
        <translation>or</translation>
    </message>
    <message>
        <source>Make sure you’re connected to this session on your device.</source>
        <translation>Make sure you’re connected to this session on your device.</translation>
    </message>
    <message>
        <source>Go to Shared items.</source>
        <translation>Go to Shared items.</translation>
    </message>
    <message>
        <source>Share a video, web link, image or file with connected attendees.</source>
        <translation>Share a video, web link, image or file with connected attendees.</translation>
    </message>
    <message>
        <source>These are items shared between connected attendees.</source>
        <translation>These are items shared between connected attendees.</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Videos</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>No videos have been shared yet</source>
        <translation>No videos have been shared yet</translation>
    </message>
    <message>
        <source>Be the first to upload one…</source>
        <translation>Be the first to upload one…</translation>
    </message>
    <message>
        <source>No links have been shared yet</source>
        <translation>No links have been shared yet</translation>
    </message>
    <message>
        <source>Any links shared by attendees will appear here…</source>
        <translation>Any links shared by attendees will appear here…</translation>
    </message>
    <message>
        <source>No other files have been shared</source>
        <translation>No other files have been shared</translation>
    </message>
    <message>
        <source>Share your docs, images, audio or zip files with attendees…</source>
        <translation>Share your docs, images, audio or zip files with attendees…</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>Are you sure you want to remove this %1 from Shared items?</source>
        <translation>Are you sure you want to remove this %1 from Shared items?</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>USB devices</source>
        <translation>USB devices</translation>
    </message>
    <message>
        <source>No USB devices available</source>
        <translation>No USB devices available</translation>
    </message>
    <message>
        <source>Connect a USB device to browse your files…</source>
        <translation>Connect a USB device to browse your files…</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>Document</translation>
    </message>
    <message>
        <source>Zip file</source>
        <translation>Zip file</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Audio file</source>
        <translation>Audio file</translation>
    </message>
    <message>
        <source>Plan text file</source>
        <translation>Plan text file</translation>
    </message>
    <message>
        <source>PDF file</source>
        <translation>PDF file</translation>
    </message>
    <message>
        <source>Viewing</source>
        <translation>Viewing</translation>
    </message>
    <message>
        <source>This file cannot be added to the shared items folder</source>
        <translation>This file cannot be added to the shared items folder</translation>
    </message>
    <message>
        <source>File already being uploaded, please wait for it to complete uploading and try again.</source>
        <translation>File already being uploaded, please wait for it to complete uploading and try again.</translation>
    </message>
    <message>
        <source>Your link has been added to shared items</source>
        <translation>Your link has been added to shared items</translation>
    </message>
    <message>
        <source>%1 has been added to shared items</source>
        <translation>%1 has been added to shared items</translation>
    </message>
    <message>
        <source>Registration code</source>
        <translation>Registration code</translation>
    </message>
    <message>
        <source>This code will expire in </source>
        <translation>This code will expire in </translation>
    </message>
    <message>
        <source>Device registered!</source>
        <translation>Device registered!</translation>
    </message>
    <message>
        <source>Moderator mode</source>
        <translation>Moderator mode</translation>
    </message>
    <message>
        <source>Control who presents</source>
        <translation>Control who presents</translation>
    </message>
    <message>
        <source>Invite someone to present:</source>
        <translation>Invite someone to present:</translation>
    </message>
    <message>
        <source>In moderator mode, attendees can only present their screen and content if invited from the main display.</source>
        <translation>In moderator mode, attendees can only present their screen and content if invited from the main display.</translation>
    </message>
    <message>
        <source>Turning on moderator mode will create a new session and attendees will be asked to rejoin.</source>
        <translation>Turning on moderator mode will create a new session and attendees will be asked to rejoin.</translation>
    </message>
    <message>
        <source>Enable moderator mode</source>
        <translation>Enable moderator mode</translation>
    </message>
    <message>
        <source>Once enabled, attendees can only present their screen if invited from the main display.</source>
        <translation>Once enabled, attendees can only present their screen if invited from the main display.</translation>
    </message>
    <message>
        <source>Enable now</source>
        <translation>Enable now</translation>
    </message>
    <message>
        <source>Disable moderator mode</source>
        <translation>Disable moderator mode</translation>
    </message>
    <message>
        <source>Once disabled, any attendee can present their screen and content.</source>
        <translation>Once disabled, any attendee can present their screen and content.</translation>
    </message>
    <message>
        <source>Turning off moderator mode will create a new session and attendees will be asked to rejoin.</source>
        <translation>Turning off moderator mode will create a new session and attendees will be asked to rejoin.</translation>
    </message>
    <message>
        <source>Disable now</source>
        <translation>Disable now</translation>
    </message>
    <message>
        <source>Your invitation to present was declined by %1.</source>
        <translation>Your invitation to present was declined by %1.</translation>
    </message>
    <message>
        <source>%1 tried to present from an old version of the app. Moderator mode requires all attendees to be using the latest version.</source>
        <translation>%1 tried to present from an old version of the app. Moderator mode requires all attendees to be using the latest version.</translation>
    </message>
    <message>
        <source>%1 tried to annotate from an old version of the app. Moderator mode requires all attendees to be using the latest version.</source>
        <translation>%1 tried to annotate from an old version of the app. Moderator mode requires all attendees to be using the latest version.</translation>
    </message>
    <message>
        <source>Floating ID</source>
        <translation>Floating ID</translation>
    </message>
    <message>
        <source>Keep the Session ID in view in a small window that stays on top while the main window is out of the way.</source>
        <translation>Keep the Session ID in view in a small window that stays on top while the main window is out of the way.</translation>
    </message>
    <message>
        <source>Integrated whiteboard</source>
        <translation>Integrated whiteboard</translation>
    </message>
    <message>
        <source>Enable for quick whiteboard access within the app.</source>
        <translation>Enable for quick whiteboard access within the app.</translation>
    </message>
    <message>
        <source>Find it on the left toolbar, above the home button.</source>
        <translation>Find it on the left toolbar, above the home button.</translation>
    </message>
    <message>
        <source>Grid view</source>
        <translation>Grid view</translation>
    </message>
    <message>
        <source>Exit Grid view</source>
        <translation>Exit Grid view</translation>
    </message>
    <message>
        <source>No attendees connected</source>
        <translation>No attendees connected</translation>
    </message>
    <message>
        <source>Invite to share their screen…</source>
        <translation>Invite to share their screen…</translation>
    </message>
    <message>
        <source>Invite</source>
        <translation>Invite</translation>
    </message>
    <message>
        <source>1 attendee connected</source>
        <translation>1 attendee connected</translation>
    </message>
    <message>
        <source>%1 attendees connected</source>
        <translation>%1 attendees connected</translation>
    </message>
    <message>
        <source>Waiting on other attendees…</source>
        <translation>Waiting on other attendees…</translation>
    </message>
    <message>
        <source>Connected attendees will appear here and can be invited to share their screen.</source>
        <translation>Connected attendees will appear here and can be invited to share their screen.</translation>
    </message>
    <message>
        <source>Add another attendee…</source>
        <translation>Add another attendee…</translation>
    </message>
    <message>
        <source>Add one more attendee…</source>
        <translation>Add one more attendee…</translation>
    </message>
    <message>
        <source>Waiting on this attendee to share their screen.</source>
        <translation>Waiting on this attendee to share their screen.</translation>
    </message>
    <message>
        <source>Added to grid</source>
        <translation>Added to grid</translation>
    </message>
    <message>
        <source>%1 has just connected to your session</source>
        <translation>%1 has just connected to your session</translation>
    </message>
    <message>
        <source>%1 has left the session</source>
        <translation>%1 has left the session</translation>
    </message>
    <message>
        <source>%1 has left grid view</source>
        <translation>%1 has left grid view</translation>
    </message>
    <message>
        <source>Are you sure you want to exit Grid view and return to home?</source>
        <translation>Are you sure you want to exit Grid view and return to home?</translation>
    </message>
    <message>
        <source>This will stop all attendees currently sharing their screens and return to the default view.</source>
        <translation>This will stop all attendees currently sharing their screens and return to the default view.</translation>
    </message>
    <message>
        <source>Invite to grid</source>
        <translation>Invite to grid</translation>
    </message>
    <message>
        <source>Remove from grid</source>
        <translation>Remove from grid</translation>
    </message>
    <message>
        <source>Waiting for participants</source>
        <translation>Waiting for participants</translation>
    </message>
    <message>
        <source>Participants will appear here once they connect.</source>
        <translation>Participants will appear here once they connect.</translation>
    </message>
    <message>
        <source>Participants</source>
        <translation>Participants</translation>
    </message>
    <message>
        <source>View up to 4 participants at once.</source>
        <translation>View up to 4 participants at once.</translation>
    </message>
    <message>
        <source>Add another participant…</source>
        <translation>Add another participant…</translation>
    </message>
    <message>
        <source>Add one more participant…</source>
        <translation>Add one more participant…</translation>
    </message>
    <message>
        <source>Other participants</source>
        <translation>Other participants</translation>
    </message>
    <message>
        <source>Unlimited connections</source>
        <translation>Unlimited connections</translation>
    </message>
    <message>
        <source>What you need to know</source>
        <translation>What you need to know</translation>
    </message>
    <message>
        <source>With Unlimited connections turned on, there is no limit on the number of participants who can connect to a session.</source>
        <translation>With Unlimited connections turned on, there is no limit on the number of participants who can connect to a session.</translation>
    </message>
    <message>
        <source>It is also important to note:</source>
        <translation>It is also important to note:</translation>
    </message>
    <message>
        <source>An internet connection is required</source>
        <translation>An internet connection is required</translation>
    </message>
    <message>
        <source>Local connections only will be turned off automatically</source>
        <translation>Local connections only will be turned off automatically</translation>
    </message>
    <message>
        <source>Participants must connect via the latest %1 app, or from %2</source>
        <translation>Participants must connect via the latest %1 app, or from %2</translation>
    </message>
    <message>
        <source>Moderator Mode is enabled automatically, so participants will need to be invited to share from this display</source>
        <translation>Moderator Mode is enabled automatically, so participants will need to be invited to share from this display</translation>
    </message>
    <message>
        <source>File sharing and Whiteboard will not be available</source>
        <translation>File sharing and Whiteboard will not be available</translation>
    </message>
    <message>
        <source>Connection only available via desktop app, mobile app or web link shown on the homescreen</source>
        <translation>Connection only available via desktop app, mobile app or web link shown on the homescreen</translation>
    </message>
    <message>
        <source>With Unlimited connections turned on an internet connection is required.</source>
        <translation>With Unlimited connections turned on an internet connection is required.</translation>
    </message>
    <message>
        <source>If you need to turn on Local connections only, you must first turn off Unlimited connections.</source>
        <translation>If you need to turn on Local connections only, you must first turn off Unlimited connections.</translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation>No internet connection</translation>
    </message>
    <message>
        <source>In order to turn on Unlimited connections an internet connection is required.</source>
        <translation>In order to turn on Unlimited connections an internet connection is required.</translation>
    </message>
    <message>
        <source>Try the following:</source>
        <translation>Try the following:</translation>
    </message>
    <message>
        <source>Reconnect to a Wi-Fi network</source>
        <translation>Reconnect to a Wi-Fi network</translation>
    </message>
    <message>
        <source>Check the network cable or router</source>
        <translation>Check the network cable or router</translation>
    </message>
    <message>
        <source>Reset the modem or router</source>
        <translation>Reset the modem or router</translation>
    </message>
    <message>
        <source>Turn off &lt;b&gt;Local connections only&lt;/b&gt; to continue.</source>
        <translation>Turn off &lt;b&gt;Local connections only&lt;/b&gt; to continue.</translation>
    </message>
    <message>
        <source>There’s no internet connection</source>
        <translation>There’s no internet connection</translation>
    </message>
    <message>
        <source>An internet connection is required to start a session.</source>
        <translation>An internet connection is required to start a session.</translation>
    </message>
    <message>
        <source>Enable Unlimited connections</source>
        <translation>Enable Unlimited connections</translation>
    </message>
    <message>
        <source>Turning on Unlimited connections will create a new session and attendees will be asked to rejoin.</source>
        <translation>Turning on Unlimited connections will create a new session and attendees will be asked to rejoin.</translation>
    </message>
    <message>
        <source>Disable Unlimited connections</source>
        <translation>Disable Unlimited connections</translation>
    </message>
    <message>
        <source>Turning off Unlimited connections will create a new session and attendees will be asked to rejoin.</source>
        <translation>Turning off Unlimited connections will create a new session and attendees will be asked to rejoin.</translation>
    </message>
    <message>
        <source>Participants will only be able to connect to sessions while on the same network.</source>
        <translation>Participants will only be able to connect to sessions while on the same network.</translation>
    </message>
    <message>
        <source>Participants will appear here and can be invited to present their screen.</source>
        <translation>Participants will appear here and can be invited to present their screen.</translation>
    </message>
    <message>
        <source>Participants can be invited to share their screen from here or via your own device if you &lt;font color=&quot;%1&quot;&gt;&lt;b&gt;connect as Teacher&lt;/b&gt;&lt;/font&gt;.</source>
        <translation>Participants can be invited to share their screen from here or via your own device if you &lt;font color=&quot;%1&quot;&gt;&lt;b&gt;connect as Teacher&lt;/b&gt;&lt;/font&gt;.</translation>
    </message>
    <message>
        <source>:</source>
        <translation>:</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>3</source>
        <translation>3</translation>
    </message>
</context>
</TS>
