<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>LumKnowledge</name>
    <message>
        <source>Knowledge Base</source>
        <translation>Knowledge Base</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>More</source>
        <translation>More</translation>
    </message>
    <message>
        <source>Loading, please wait</source>
        <translation>Loading, please wait</translation>
    </message>
    <message>
        <source>Guide article is lost</source>
        <translation>Guide article is lost</translation>
    </message>
    <message>
        <source>Click change button to refresh</source>
        <translation>Click change button to refresh</translation>
    </message>
</context>
<context>
    <name>LumKnowledgeAccessibility</name>
    <message>
        <source>Customer service</source>
        <translation>Customer service</translation>
    </message>
    <message>
        <source>Articles on this page: %1</source>
        <translation>Articles on this page: %1</translation>
    </message>
</context>
</TS>
