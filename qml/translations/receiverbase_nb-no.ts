<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nb_NO" sourcelanguage="en_GB">
<context>
    <name>Strings</name>
    <message>
        <source>%1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MENU</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cursor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Eraser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shared items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whiteboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating a new session…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you do nothing, a session will start automatically in %1 seconds.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A %1 software update is required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A new version of %1 is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 (%3 %4) is now available - you have %5 (%3 %4). In order to continue, you must update this device. This should only take a few moments.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 (%3 %4) is now available - you have %5 (%3 %4). We recommend that you update this device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shut down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1 (%2 %3) is now available:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closing %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has joined this session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has been disconnected from this session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading update…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There’s been a problem</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, we&apos;re having temporary server issues, so a new session could not be started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please try again shortly, and let us know if the problem persists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This will end your session and all attendees will be disconnected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to exit %1 now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error getting Session ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Something went wrong on %1. Please try to create a new session.&lt;br&gt;Error message: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to start a new session?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to shut down this device now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to restart this device now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to update this device now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It won&apos;t be possible to start a new session until the update has been completed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to clear all annotations?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This cannot be undone, all annotations will be removed from all attendees.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN does not match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incorrect PIN, please try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while setting new PIN, please try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not add file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It has not been possible to add your file. Please rename your file before adding it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New session required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There has been an issue with a connected attendee device. A new session must be started, please reconnect using the new session ID.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start new session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New session must be started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To save these changes a new session will be started. Please be aware, all attendees will be removed from the current session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio &amp; Video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network &amp; Connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Security</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Re-lock to prevent changes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock to make changes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Room Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Software version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Naming your device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device name should be the name of the room where this device will be.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect via proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select the output for sound being played in the session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speakers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VoIP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local connections only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Require Pin to connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable locking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable locking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local sessions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A 10-digit Session ID will be generated for local sessions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restricting access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings on this device can be locked in order to prevent unwanted changes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If enabled, you will be prompted to enter and confirm a 4-digit lock code. This code will then be required to access the settings on this device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a PIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm your PIN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 1 of 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step 2 of 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a 4-digit PIN, which will be used to lock settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please re-enter your 4-digit PIN.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter your 4-digit PIN to unlock settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AirPlay receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Google Cast receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Miracast receiver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cloud Connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing via AirPlay</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With the AirPlay receiver turned on, participants can use AirPlay to mirror the screen of their iPhone, iPad, or Mac to your session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing via Google Cast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With the Google Cast receiver turned on, participants can cast directly from Google Chrome and supported apps to your session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing via Miracast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With the Miracast receiver turned on, participants can use Miracast on their Windows device to share their screen to your session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note - Only one participant can connect via Miracast at a time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If proxy requires a password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Script URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SOCKS5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto detect settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use auto configuration script</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setup proxy manually</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ethernet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wi-Fi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Netjoiner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the Netjoiner application to configure network settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Netjoiner application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change language (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The application language will be set to %1. Please apply to confirm this change.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language selection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect your device:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cast your screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share your screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open your Pellow Vizedir App or get connected at:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open your app or go to &lt;br&gt;&lt;b&gt;%1&lt;/b&gt; and enter...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open your app or download at... &lt;br&gt;&lt;b&gt;%1&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;Miracast&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;Google Cast&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;Google Cast or Miracast&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;AirPlay&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;AirPlay or Miracast&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;AirPlay or Google Cast&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can also share via &lt;b&gt;AirPlay, Google Cast or Miracast&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for attendees</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting on %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting on the attendee to share their screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite to present</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set as Teacher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove this attendee?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This cannot be undone and the attendee will be removed immediately.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm as Teacher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An attendee (%1) has connected to this session as a Teacher. Please confirm this connection to enable Teacher controls on their device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please note, this will switch teacher controls to this Teacher.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video playlist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No videos have been added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload your videos to this session for faster, better quality presenting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+ Add video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please note, this Video playlist will be deleted when your session ends.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>YouTube</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vimeo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video playing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove this %1 from video playlist?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This cannot be undone and will be removed from the shared items of all connected attendees.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please note, all shared items will be removed when your session ends.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing has been shared yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Be the first to upload something…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+ Add item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>or</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make sure you’re connected to this session on your device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go to Shared items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share a video, web link, image or file with connected attendees.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These are items shared between connected attendees.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Videos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Links</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No videos have been shared yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Be the first to upload one…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No links have been shared yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Any links shared by attendees will appear here…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No other files have been shared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share your docs, images, audio or zip files with attendees…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove this %1 from Shared items?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>USB devices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No USB devices available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect a USB device to browse your files…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zip file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plan text file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PDF file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Viewing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file cannot be added to the shared items folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File already being uploaded, please wait for it to complete uploading and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your link has been added to shared items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has been added to shared items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registration code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This code will expire in </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device registered!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moderator mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Control who presents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite someone to present:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In moderator mode, attendees can only present their screen and content if invited from the main display.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turning on moderator mode will create a new session and attendees will be asked to rejoin.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable moderator mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Once enabled, attendees can only present their screen if invited from the main display.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable moderator mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Once disabled, any attendee can present their screen and content.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turning off moderator mode will create a new session and attendees will be asked to rejoin.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your invitation to present was declined by %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 tried to present from an old version of the app. Moderator mode requires all attendees to be using the latest version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 tried to annotate from an old version of the app. Moderator mode requires all attendees to be using the latest version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Floating ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the Session ID in view in a small window that stays on top while the main window is out of the way.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Integrated whiteboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable for quick whiteboard access within the app.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find it on the left toolbar, above the home button.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grid view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit Grid view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No attendees connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite to share their screen…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 attendee connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 attendees connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting on other attendees…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected attendees will appear here and can be invited to share their screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add another attendee…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add one more attendee…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting on this attendee to share their screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added to grid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has just connected to your session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has left the session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has left grid view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to exit Grid view and return to home?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This will stop all attendees currently sharing their screens and return to the default view.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite to grid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove from grid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for participants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Participants will appear here once they connect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Participants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View up to 4 participants at once.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add another participant…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add one more participant…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other participants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlimited connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What you need to know</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With Unlimited connections turned on, there is no limit on the number of participants who can connect to a session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It is also important to note:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An internet connection is required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local connections only will be turned off automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Participants must connect via the latest %1 app, or from %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moderator Mode is enabled automatically, so participants will need to be invited to share from this display</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File sharing and Whiteboard will not be available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection only available via desktop app, mobile app or web link shown on the homescreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With Unlimited connections turned on an internet connection is required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you need to turn on Local connections only, you must first turn off Unlimited connections.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No internet connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In order to turn on Unlimited connections an internet connection is required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try the following:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reconnect to a Wi-Fi network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the network cable or router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset the modem or router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn off &lt;b&gt;Local connections only&lt;/b&gt; to continue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There’s no internet connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An internet connection is required to start a session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Unlimited connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turning on Unlimited connections will create a new session and attendees will be asked to rejoin.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable Unlimited connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turning off Unlimited connections will create a new session and attendees will be asked to rejoin.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Participants will only be able to connect to sessions while on the same network.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Participants will appear here and can be invited to present their screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Participants can be invited to share their screen from here or via your own device if you &lt;font color=&quot;%1&quot;&gt;&lt;b&gt;connect as Teacher&lt;/b&gt;&lt;/font&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
