<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>LumKnowledge</name>
    <message>
        <source>Knowledge Base</source>
        <translation>知识库</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>换一换</translation>
    </message>
    <message>
        <source>More</source>
        <translation>更多</translation>
    </message>
    <message>
        <source>Loading, please wait</source>
        <translation>加载中，请稍候</translation>
    </message>
    <message>
        <source>Guide article is lost</source>
        <translation>指南文章走丢了</translation>
    </message>
    <message>
        <source>Click change button to refresh</source>
        <translation>点击换一换按钮刷新</translation>
    </message>
</context>
<context>
    <name>LumKnowledgeAccessibility</name>
    <message>
        <source>Customer service</source>
        <translation>在线客服</translation>
    </message>
    <message>
        <source>Articles on this page: %1</source>
        <translation>本页文章：%1 篇</translation>
    </message>
</context>
</TS>
