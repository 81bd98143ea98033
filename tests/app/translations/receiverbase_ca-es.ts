<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ca_ES">
<context>
    <name>main</name>
    <message>
        <source>Hello</source>
        <translation>Hola</translation>
    </message>
</context>
</TS>
